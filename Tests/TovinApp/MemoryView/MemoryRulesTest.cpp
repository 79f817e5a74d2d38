#include "TovinApp/MemoryView/MemoryRules.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

MemoryItem fact(std::string text) {
    return MemoryItem{Uuid::random(), std::move(text), MemoryItem::Source::you, Date(0)};
}

struct MatchCase {
    const char* text;
    const char* search;
    const char* locale;
    bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* out) {
    *out << c.text << " / " << c.search << " / " << c.locale;
}

class MemoryMatchTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MemoryMatchTable, SearchIgnoresCaseAsThePersonsLanguageDoes) {
    const MatchCase& c = GetParam();
    EXPECT_EQ(MemoryRules::matches(fact(c.text), c.search, c.locale), c.matches)
        << c.text << " / " << c.search << " / " << c.locale;
}

INSTANTIATE_TEST_SUITE_P(
    MemoryRules, MemoryMatchTable,
    ::testing::Values(MatchCase{"my dentist is dr. weiss", "DENTIST", "en_US", true},
                      MatchCase{"anything", "", "en_US", true},
                      MatchCase{"Lives in Straße 5", "STRASSE", "de_DE", true},
                      MatchCase{"Café on the corner", "cafe\u0301", "fr_FR", true},
                      MatchCase{"prefers tea", "coffee", "en_US", false},
                      // Turkish folds dotted and dotless i apart; English folds "I" to "i".
                      MatchCase{"ıspanak sever", "ISPANAK", "tr_TR", true},
                      MatchCase{"ispanak sever", "ISPANAK", "tr_TR", false},
                      MatchCase{"ispanak sever", "ISPANAK", "en_US", true}));

TEST(MemoryRulesTest, ForgettingTouchesOnlyWhatTheListShows) {
    const std::vector<MemoryItem> memories = {fact("likes tea"), fact("lives in Rome"),
                                              fact("tea at five"), fact("has a cat")};
    const Uuid tea = memories[0].id, rome = memories[1].id, five = memories[2].id,
               cat = memories[3].id;
    const std::vector<Uuid> all = MemoryRules::shown(memories, "", "en_US");
    EXPECT_EQ(all, (std::vector<Uuid>{tea, rome, five, cat}));
    const std::vector<Uuid> teaOnly = MemoryRules::shown(memories, "TEA", "en_US");
    EXPECT_EQ(teaOnly, (std::vector<Uuid>{tea, five}));

    // Three selected, no search: "Forget" on one of them forgets all three; on another row only
    // that one.
    const std::set<Uuid> three{tea, rome, five};
    EXPECT_EQ(MemoryRules::targets(rome, three, all), three);
    EXPECT_EQ(MemoryRules::targets(cat, three, all), std::set<Uuid>{cat});
    // A search hides a selected fact: it is not forgotten unseen.
    EXPECT_EQ(MemoryRules::targets(tea, three, teaOnly), (std::set<Uuid>{tea, five}));
    EXPECT_EQ(MemoryRules::selectedShown(three, teaOnly), (std::set<Uuid>{tea, five}));
    EXPECT_TRUE(MemoryRules::selectedShown({}, all).empty());
}

TEST(MemoryRulesTest, OverlayTellsNothingRememberedFromNoResults) {
    const std::vector<MemoryItem> none;
    const std::vector<MemoryItem> some = {fact("likes tea")};
    using MemoryRules::Overlay;
    EXPECT_EQ(MemoryRules::overlay(none, {}, ""), Overlay::nothingRemembered);
    EXPECT_EQ(MemoryRules::overlay(none, {}, "tea"), Overlay::nothingRemembered);
    EXPECT_EQ(MemoryRules::overlay(some, {}, "coffee"), Overlay::noResults);
    EXPECT_EQ(MemoryRules::overlay(some, {some[0].id}, "tea"), Overlay::none);
    EXPECT_EQ(MemoryRules::overlay(some, {some[0].id}, ""), Overlay::none);
}

}  // namespace
}  // namespace tovin
