#include "TovinPlatform/Text/CaseMapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovin::text {
namespace {

const std::string kBad = "\xFF";  // never valid in UTF-8

struct MappingCase {
    std::string text;
    std::string lower;
    std::string upper;
    std::string folded;
};

TEST(CaseMappingTest, MapsWithoutLocaleSpecialCases) {
    const std::vector<MappingCase> cases = {
        {"Hello, World 42", "hello, world 42", "HELLO, WORLD 42", "hello, world 42"},
        {"Straße", "straße", "STRASSE", "strasse"},
        // Root locale: dotted capital I lowers to i + combining dot, dotless i uppers to plain I.
        {"İstanbul", "i\u0307stanbul", "İSTANBUL", "i\u0307stanbul"},
        {"ırmak", "ırmak", "IRMAK", "ırmak"},
        {"ΌΣΟΣ", "όσος", "ΌΣΟΣ", "όσοσ"},  // final sigma when lowering; folding has one sigma
        {"Ǆemal", "ǆemal", "ǄEMAL", "ǆemal"},
        {"A" + kBad + "B", "a" + kBad + "b", "A" + kBad + "B", "a" + kBad + "b"},  // passed through
    };
    for (const auto& [text, lower, upper, folded] : cases) {
        EXPECT_EQ(lowercased(text), lower) << text;
        EXPECT_EQ(uppercased(text), upper) << text;
        EXPECT_EQ(caseFolded(text), folded) << text;
    }
}

struct CompareCase {
    std::string a;
    std::string b;
    bool equal;
};

TEST(CaseMappingTest, ComparesCaselessly) {
    const std::vector<CompareCase> cases = {
        {"Straße", "STRASSE", true},
        {"HELLO", "hello", true},
        {"Café", "CAFE\u0301", true},  // precomposed against decomposed
        {"I", "ı", false},             // no Turkish rule under the root locale
        {"İ", "i", false},
        {"abc", "abd", false},
        {"", "", true},
        {"a", "", false},
    };
    for (const auto& [a, b, equal] : cases) {
        EXPECT_EQ(caseInsensitiveEquals(a, b), equal) << a << " / " << b;
        EXPECT_EQ(caseInsensitiveEquals(b, a), equal) << b << " / " << a;
    }
}

struct SearchCase {
    std::string text;
    std::string part;
    bool contains;
    bool hasPrefix;
    bool hasSuffix;
};

TEST(CaseMappingTest, FindsPartsCaselessly) {
    const std::vector<SearchCase> cases = {
        {"Die Straße ist lang", "STRASSE", true, false, false},
        {"Re: Hello", "RE:", true, true, false},
        {"Report.PDF", ".pdf", true, false, true},
        {"cafe\u0301", "CAFÉ", true, true, true},
        {"café", "e", false, false, false},  // no match inside an accented letter
        {"anything", "", true, true, true},
        {"short", "much longer text", false, false, false},
    };
    for (const auto& [text, part, contains, hasPrefix, hasSuffix] : cases) {
        EXPECT_EQ(containsCaseInsensitive(text, part), contains) << text << " / " << part;
        EXPECT_EQ(hasPrefixCaseInsensitive(text, part), hasPrefix) << text << " / " << part;
        EXPECT_EQ(hasSuffixCaseInsensitive(text, part), hasSuffix) << text << " / " << part;
    }
}

}  // namespace
}  // namespace tovin::text
