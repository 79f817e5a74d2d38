#include "TovinCore/Memory/MemoryItem.h"

#include <gtest/gtest.h>

#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

const Uuid kID = *Uuid::parse("7C9E6679-7425-40DE-944B-E07FC1F90AE7");

TEST(MemoryItemTest, ConversationEntriesAreTheTaskRecordsAndEarlierTurns) {
    const struct {
        const char* text;
        bool conversation;
    } cases[] = {
        {"Book a table for two \u2192 Booked at Da Mario for 8 pm", true},
        {"Earlier in this conversation:\nperson: hi", true},
        {"Book a table for two -> Booked at Da Mario", false},
        {"Book a table\u2192Booked", false},  // the arrow without its blanks
        {"Prefers window seats", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((MemoryItem{kID, c.text, MemoryItem::Source::you, Date(1)}.isConversation()),
                  c.conversation)
            << c.text;
    }
}

TEST(MemoryItemTest, EqualityIsIdTextAndTime) {
    const MemoryItem item{kID, "Lives in Turin", MemoryItem::Source::you, Date(700'000'000.25)};
    EXPECT_EQ(item,
              (MemoryItem{kID, "Lives in Turin", MemoryItem::Source::you, Date(700'000'000.25)}));
    EXPECT_NE(item, (MemoryItem{Uuid::random(), "Lives in Turin", MemoryItem::Source::you,
                                Date(700'000'000.25)}));
    EXPECT_NE(item, (MemoryItem{kID, "Lives in Turin", MemoryItem::Source::you, Date(1)}));
}

TEST(MemoryItemTest, JsonRoundTripsAndRequiresEveryKey) {
    const MemoryItem item{kID, "Lives in Turin", MemoryItem::Source::you, Date(700'000'000.5)};
    const std::string text = encodeJsonText(item);
    EXPECT_EQ(text, R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","source":"you",)"
                    R"("text":"Lives in Turin","updated":700000000.5})");
    EXPECT_EQ(decodeJsonText<MemoryItem>(text), item);

    for (
        const char* broken : {
            R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","text":"x","updated":1})",
            R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","text":"x","source":"me","updated":1})",
            R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","text":3,"source":"you","updated":1})",
            R"({"text":"x","source":"you","updated":1})",
        }) {
        EXPECT_THROW((void)decodeJsonText<MemoryItem>(broken), DecodingError) << broken;
    }
}

}  // namespace
}  // namespace tovin
