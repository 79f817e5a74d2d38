#include "TovinPlatform/Text/CaselessMatch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "TovinPlatform/Text/Utf8.h"

namespace tovin::text {
namespace {

// Read a character at a time or whole, every form and case of a text gives the same characters.
TEST(CaselessMatchTest, EveryFormAndCaseOfATextGivesTheSameCharacters) {
    const std::u32string expected = U"tu\u0308r strasse";
    for (const std::string text :
         {"T\u00FCr Stra\u00DFe", "TU\u0308R STRASSE", "t\u00DCr stra\u1E9Ee",
          "T\u00AD\u00FC\u200Br stra\uFEFF\u00DFe"}) {
        EXPECT_EQ(caselessCharacters(text), expected) << text;
        std::u32string byCharacter;
        for (std::size_t at = 0; at < text.size();) {
            const DecodedChar each = decodeUtf8(text, at);
            byCharacter += caselessCharacters(each.codePoint);
            at += each.length;
        }
        EXPECT_EQ(byCharacter, expected) << text;
    }
    EXPECT_EQ(caselessCharacters(U'\u212B'), U"a\u030A") << "the angstrom sign";
    EXPECT_EQ(caselessCharacters(U'\u4E2D'), U"\u4E2D");
    EXPECT_TRUE(isDefaultIgnorable(U'\u2060'));
    EXPECT_FALSE(isDefaultIgnorable(U' '));
}

TEST(CaselessMatchTest, FirstCharactersOfEveryCanonicallyEquivalentText) {
    const std::vector<char32_t> firsts = canonicalFirstCharacters("\u01D6x");
    for (const char32_t c : {U'\u01D6', U'\u00FC', U'u'}) {
        EXPECT_NE(std::find(firsts.begin(), firsts.end(), c), firsts.end())
            << static_cast<unsigned>(c);
    }
    EXPECT_EQ(canonicalFirstCharacters("abc"), std::vector<char32_t>{U'a'});
    EXPECT_EQ(composed("u\u0308"), "\u00FC");
    EXPECT_EQ(decomposed("\u00FC"), "u\u0308");
}

}  // namespace
}  // namespace tovin::text
