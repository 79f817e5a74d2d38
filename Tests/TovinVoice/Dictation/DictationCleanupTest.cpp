#include "TovinVoice/Dictation/DictationCleanup.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

struct CleanupCase {
    const char* input;
    const char* expected;
};

TEST(DictationCleanupTest, TidiesByTheRules) {
    const CleanupCase cases[] = {
        {"", ""},
        {" \t\n ", ""},
        {"first line\nsecond\r\n  line", "First line second line"},
        {"Um, hmm.", ""},
        {"Um, so we start", "So we start"},
        {"I I think think it's fine", "I think it's fine"},
        {"The the", "The"},
        {"the um the plan", "The plan"},
        {"2 2 3", "2 2 3"},
        {"that that.", "That that."},
        {"hummus and ermine", "Hummus and ermine"},
        {"hello , world", "Hello, world"},
        {"really !!", "Really!"},
        {"wait... what", "Wait. what"},
        {"yes?!", "Yes?!"},
        {", so here", "So here"},
        {"! here", "! here"},
        // The sharp s upper-cases to two letters; both take its place.
        {"\u00dfe", "SSe"},
        // Canonically equivalent repeats are one word said twice.
        {"caf\u00e9 cafe\u0301 ok", "Caf\u00e9 ok"},
        // Punctuation around a filler goes with it, even typographic quotes.
        {"\u201cuh\u201d right", "Right"},
    };
    for (const CleanupCase& c : cases) {
        EXPECT_EQ(DictationCleanup::tidy(c.input), c.expected) << c.input;
    }
}

TEST(DictationCleanupTest, FillersAreTheFifteenHesitationSounds) {
    EXPECT_EQ(DictationCleanup::fillers().size(), 15u);
    EXPECT_TRUE(DictationCleanup::fillers().contains("heu"));
}

}  // namespace
}  // namespace tovin
