#include "TovinPlatform/Text/Whitespace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovin::text {
namespace {

struct TrimCase {
    std::string text;
    std::string spacesTrimmed;
    std::string allTrimmed;
};

TEST(WhitespaceTest, TrimsSpacesButKeepsLineBreaksUnlessAsked) {
    const std::vector<TrimCase> cases = {
        {"  a b  ", "a b", "a b"},
        {"\t\u3000text\u3000\t", "text", "text"},       // ideographic space and tabs
        {"\u00A0\u2009\u202Fa\u205F\u1680", "a", "a"},  // no-break and thin spaces
        {"\n  a  \n", "\n  a  \n", "a"},                // a line break stops the first trim
        {" \r\na\n ", "\r\na\n", "a"},
        {"\u2028x\u2029\u0085", "\u2028x\u2029\u0085", "x"},
        {"\v\fy", "\v\fy", "y"},
        {"\u200Bz\uFEFF", "\u200Bz\uFEFF", "\u200Bz\uFEFF"},  // zero-width is not white space
        {"   ", "", ""},
        {"", "", ""},
        {" \xFF ", "\xFF", "\xFF"},
        {" \xE3\x80", "\xE3\x80", "\xE3\x80"},  // a truncated ideographic space is not a space
        {"e\u0301 ", "e\u0301", "e\u0301"},
    };
    for (const auto& [text, spacesTrimmed, allTrimmed] : cases) {
        EXPECT_EQ(trimWhitespace(text), spacesTrimmed) << text;
        EXPECT_EQ(trimWhitespaceAndNewlines(text), allTrimmed) << text;
        std::string inPlace(text);
        trimWhitespaceAndNewlinesInPlace(inPlace);
        EXPECT_EQ(inPlace, allTrimmed) << text;
        EXPECT_EQ(trimmedWhitespaceAndNewlines(text), allTrimmed) << text;
    }
}

TEST(WhitespaceTest, ClassifiesCharacters) {
    for (const char32_t c : {U'\t', U' ', U'\u00A0', U'\u2003', U'\u3000'}) {
        EXPECT_TRUE(isWhitespace(c)) << static_cast<unsigned>(c);
        EXPECT_FALSE(isLineBreak(c)) << static_cast<unsigned>(c);
    }
    for (const char32_t c : {U'\n', U'\r', U'\v', U'\f', U'\u0085', U'\u2028', U'\u2029'}) {
        EXPECT_FALSE(isWhitespace(c)) << static_cast<unsigned>(c);
        EXPECT_TRUE(isLineBreak(c)) << static_cast<unsigned>(c);
        EXPECT_TRUE(isWhitespaceOrNewline(c)) << static_cast<unsigned>(c);
    }
    for (const char32_t c : {U'a', U'\u200B', U'\uFEFF', U'\u180E'}) {
        EXPECT_FALSE(isWhitespaceOrNewline(c)) << static_cast<unsigned>(c);
    }
}

}  // namespace
}  // namespace tovin::text
