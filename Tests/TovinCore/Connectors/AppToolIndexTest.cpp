#include "TovinCore/Connectors/AppToolIndex.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

using Words = std::set<std::string>;

TEST(AppToolIndexTest, WordsSplitCamelCaseDropShortAndStopWordsAndStem) {
    EXPECT_EQ(AppToolIndex::words("listPDFEntries"), (Words{"list", "entry"}));
    EXPECT_EQ(AppToolIndex::words("create_calendar-event/notes.v2"),
              (Words{"create", "calendar", "event", "note"}));
    EXPECT_EQ(AppToolIndex::words("Open TextEdit with the pages"),
              (Words{"open", "text", "edit", "page"}));
    EXPECT_EQ(AppToolIndex::words("Rechnungen für Müller"), (Words{"rechnungen", "für", "müller"}));
    EXPECT_EQ(AppToolIndex::words("PDF of it, and all of this"), Words{});
}

TEST(AppToolIndexTest, StemDropsPluralEndings) {
    const std::pair<const char*, const char*> cases[] = {
        {"entries", "entry"}, {"queries", "query"}, {"ties", "ties"}, {"pages", "page"},
        {"class", "class"},   {"bus", "bus"},       {"news", "new"},  {"cafés", "café"},
    };
    for (const auto& [word, stem] : cases) {
        EXPECT_EQ(AppToolIndex::stem(word), stem) << word;
    }
}

}  // namespace
}  // namespace tovin
