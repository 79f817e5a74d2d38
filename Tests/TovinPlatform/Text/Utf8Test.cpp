#include "TovinPlatform/Text/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovin::text {
namespace {

const std::string kReplacement = "\uFFFD";

struct RepairCase {
    std::string text;
    std::string repaired;  // equal to text when it is valid
};

TEST(Utf8Test, ChecksAndRepairsByMaximalSubparts) {
    const std::vector<RepairCase> cases = {
        {"", ""},
        {"plain ASCII that is longer than one word", "plain ASCII that is longer than one word"},
        {"é€😀", "é€😀"},
        {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},          // U+FFFF is a valid noncharacter
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF, the last code point
        {"a\xFFz", "a" + kReplacement + "z"},
        {"\x80", kReplacement},             // a stray continuation byte
        {"\xE2\x82x", kReplacement + "x"},  // truncated: one replacement
        {"\xF0\x9F\x98", kReplacement},
        {"\xC0\xAF", kReplacement + kReplacement},  // overlong "/"
        {"\xE0\x80\xAF", kReplacement + kReplacement + kReplacement},
        {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // a surrogate
        {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
        {"12345678\xC3", "12345678" + kReplacement},  // cut at the very end
    };
    for (const auto& [text, repaired] : cases) {
        EXPECT_EQ(isValidUtf8(text), text == repaired) << text;
        EXPECT_EQ(repairUtf8(text), repaired) << text;
        EXPECT_TRUE(isValidUtf8(repairUtf8(text))) << text;
    }
}

TEST(Utf8Test, ConvertsOffsetsBetweenUtf8AndUtf16) {
    const std::string text = "a€😀b";  // bytes 1+3+4+1, UTF-16 units 1+1+2+1
    EXPECT_EQ(utf16Length(text), 5u);
    struct OffsetCase {
        std::size_t byte;
        std::size_t utf16;
    };
    for (const auto& [byte, utf16] :
         std::vector<OffsetCase>{{0, 0}, {1, 1}, {4, 2}, {8, 4}, {9, 5}}) {
        EXPECT_EQ(utf16Offset(text, byte), utf16) << byte;
        EXPECT_EQ(utf8Offset(text, utf16), byte) << utf16;
    }
    EXPECT_EQ(utf16Offset(text, 2), 1u);   // inside "€": its start
    EXPECT_EQ(utf8Offset(text, 3), 4u);    // between the halves of "😀": its start
    EXPECT_EQ(utf16Offset(text, 99), 5u);  // past the end: the end
    EXPECT_EQ(utf8Offset(text, 99), 9u);
    EXPECT_EQ(utf16Length("x\xFF\xE2\x82y"), 4u);  // each ill-formed subpart is one unit
}

TEST(Utf8Test, ConvertsToAndFromUtf16) {
    EXPECT_EQ(toUtf16("a€😀"), u"a€😀");
    EXPECT_EQ(fromUtf16(u"a€😀"), "a€😀");
    EXPECT_EQ(toUtf16("a\xFF"), u"a\uFFFD");
    const std::u16string loneSurrogates = {u'x', 0xD83D, u'y', 0xDE00};
    EXPECT_EQ(fromUtf16(loneSurrogates), "x" + kReplacement + "y" + kReplacement);
}

}  // namespace
}  // namespace tovin::text
