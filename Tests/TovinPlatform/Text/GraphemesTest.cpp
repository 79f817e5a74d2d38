#include "TovinPlatform/Text/Graphemes.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tovin::text {
namespace {

const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
const std::string kFrance = "\U0001F1EB\U0001F1F7";
const std::string kGermany = "\U0001F1E9\U0001F1EA";

struct CountCase {
    std::string text;
    std::size_t characters;
};

TEST(GraphemesTest, CountsUserPerceivedCharacters) {
    const std::vector<CountCase> cases = {
        {"", 0},
        {"hello", 5},
        {"e\u0301", 1},  // e + combining acute accent
        {"Ame\u0301lie", 6},
        {"a\u0301\u0302\u0303", 1},   // several marks on one letter
        {kFrance + kGermany, 2},      // flags pair their regional indicators
        {kFrance + "\U0001F1E9", 2},  // a lone indicator stands alone
        {kFamily, 1},                 // ZWJ sequence
        {"\U0001F44D\U0001F3FD", 1},  // emoji with a skin tone
        {"\u2764\uFE0F", 1},          // emoji presentation selector
        {"日本語のテキスト", 8},
        {"\u1100\u1161\u11A8", 1},  // a Hangul syllable from conjoining jamo
        {"\r\n", 1},
        {"a\r\nb", 3},
        {"\n\r", 2},
        {"\r\r\n", 2},
        {"\u06001", 1},   // a prepended mark (U+0600) binds to what follows
        {"\xFF\xFE", 2},  // each ill-formed byte is a character
        {"\xE2\x82", 1},  // a truncated sequence is one
        {"x\xE2\x82y", 3},
    };
    for (const auto& [text, characters] : cases) {
        EXPECT_EQ(characterCount(text), characters) << text;
    }
}

struct CutCase {
    std::size_t n;
    std::string prefix;
    std::string suffix;
};

TEST(GraphemesTest, CutsNeverSplitACharacter) {
    const std::string text = "Ame\u0301 " + kFamily + kFrance + "日\r\n";
    // Characters: A m é ␠ family France 日 CRLF  (8)
    const std::vector<CutCase> cases = {
        {0, "", ""},
        {3, "Ame\u0301", kFrance + "日\r\n"},
        {5, "Ame\u0301 " + kFamily, " " + kFamily + kFrance + "日\r\n"},
        {7, "Ame\u0301 " + kFamily + kFrance + "日", "me\u0301 " + kFamily + kFrance + "日\r\n"},
        {8, text, text},
        {100, text, text},
    };
    ASSERT_EQ(characterCount(text), 8u);
    for (const auto& [n, head, tail] : cases) {
        EXPECT_EQ(prefix(text, n), head) << n;
        EXPECT_EQ(suffix(text, n), tail) << n;
        EXPECT_EQ(dropLast(text, n), prefix(text, n >= 8 ? 0 : 8 - n)) << n;
        EXPECT_EQ(dropFirst(text, n), suffix(text, n >= 8 ? 0 : 8 - n)) << n;
        EXPECT_EQ(prefix(text, n) + dropFirst(text, n), text) << n;
    }
}

TEST(GraphemesTest, AsciiCutsKeepCarriageReturnLineFeedTogether) {
    EXPECT_EQ(prefix("ab\r\ncd", 3), "ab\r\n");
    EXPECT_EQ(suffix("ab\r\ncd", 3), "\r\ncd");
    EXPECT_EQ(characterBoundary("ab\r\ncd", 3), 4u);
    EXPECT_EQ(characterBoundary("ab", 7), 2u);
}

// The walker segments ASCII on its own and starts ICU part-way through the text; it must land on
// exactly the boundaries ICU finds over the whole text, whatever surrounds the non-ASCII parts.
std::vector<std::size_t> icuBoundaries(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText utext = UTEXT_INITIALIZER;
    utext_openUTF8(&utext, text.data(), static_cast<std::int64_t>(text.size()), &status);
    iterator->setText(&utext, status);
    std::vector<std::size_t> boundaries;
    for (std::int32_t p = iterator->next(); p != icu::BreakIterator::DONE; p = iterator->next()) {
        boundaries.push_back(static_cast<std::size_t>(p));
    }
    utext_close(&utext);
    EXPECT_TRUE(U_SUCCESS(status));
    return boundaries;
}

TEST(GraphemesTest, AgreesWithIcuOnMixedText) {
    const std::vector<std::string> pieces = {
        "a",
        "Z",
        " ",
        "\r",
        "\n",
        "\r\n",
        "\u0301",
        "\u200D",
        "\U0001F468",
        "\U0001F469",
        "\U0001F3FD",
        "\U0001F1EB",
        "\U0001F1F7",
        "日",
        "\u0600",
        "\u1100",
        "\u1161",
        "\u11A8",
        "\xFF",
        "\xE2\x82",
        "é",
        std::string(70, 'x'),
        "\u0915\u094D",
        "\uFE0F",
        "\u00A9",
        "#",
    };
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 24);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        for (int k = length(random); k > 0; --k) {
            text += pieces[pick(random)];
        }
        const std::vector<std::size_t> expected = icuBoundaries(text);
        ASSERT_EQ(characterCount(text), expected.size()) << text;
        for (std::size_t n = 0; n < expected.size(); ++n) {
            ASSERT_EQ(characterBoundary(text, n + 1), expected[n]) << text << " at " << n + 1;
        }
        std::vector<std::size_t> all = {0};
        all.insert(all.end(), expected.begin(), expected.end());
        ASSERT_EQ(characterBoundaries(text), all) << text;
    }
}

}  // namespace
}  // namespace tovin::text
