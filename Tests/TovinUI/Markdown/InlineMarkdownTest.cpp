#include <gtest/gtest.h>

#include <random>
#include <string>

#include "TovinUI/Markdown/InlineMarkdown.h"

namespace tovin {
namespace {

// The runs as tagged text: <b> strong, <i> emphasis, <c> code, <s> strike-through, <a dest> link.
std::string tagged(const InlineText& runs) {
    std::string out;
    for (const InlineRun& run : runs) {
        std::string open;
        std::string close;
        const auto wrap = [&](bool on, const std::string& start, const std::string& end) {
            if (on) {
                open += start;
                close = end + close;
            }
        };
        wrap(run.link.has_value(), "<a " + run.link.value_or("") + ">", "</a>");
        wrap(run.strong, "<b>", "</b>");
        wrap(run.emphasis, "<i>", "</i>");
        wrap(run.strike, "<s>", "</s>");
        wrap(run.code, "<c>", "</c>");
        out += open + run.text + close;
    }
    return out;
}

struct InlineCase {
    const char* name;
    std::string text;
    std::string runs;
};

class InlineParseTest : public ::testing::TestWithParam<InlineCase> {};

TEST_P(InlineParseTest, GivesTheRuns) {
    EXPECT_EQ(tagged(InlineMarkdown::parse(GetParam().text)), GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InlineParseTest,
    ::testing::Values(
        InlineCase{"WhitespaceKept", "a  \n   b\t c\n", "a  \n   b\t c\n"},
        InlineCase{"ListMarkIsText", "- a", "- a"}, InlineCase{"QuoteMarkIsText", "> q", "> q"},
        InlineCase{"NumberedIsText", "1. x", "1. x"},
        InlineCase{"IntrawordUnderscore", "snake_case_name", "snake_case_name"},
        InlineCase{"IntrawordStar", "a*b*c", "a<i>b</i>c"},
        InlineCase{"EscapedStars", "\\*not\\*", "*not*"},
        InlineCase{"BackslashBeforeLetterStays", "C:\\dir", "C:\\dir"},
        InlineCase{"CodeSpanHoldsStar", "`a*b*`", "<c>a*b*</c>"},
        InlineCase{"CodeSpanStripsOneSpace", "`` `a` ``", "<c>`a`</c>"},
        InlineCase{"UnclosedCodeSpan", "`a *b*", "`a <i>b</i>"},
        InlineCase{"LinkWithTitle", "[site](https://x.example \"The title\")",
                   "<a https://x.example>site</a>"},
        InlineCase{"LinkWithParens", "[f](https://x.example/f(x)) y",
                   "<a https://x.example/f(x)>f</a> y"},
        InlineCase{"LinkInAngles", "[a](<b c>)", "<a b c>a</a>"},
        InlineCase{"EmphasisInLink", "[*a* b](u)", "<a u><i>a</i></a><a u> b</a>"},
        InlineCase{"NoLinkInLink", "[a [b](c)](d)", "[a <a c>b</a>](d)"},
        InlineCase{"BracketsWithoutLink", "[a] [b]: c", "[a] [b]: c"},
        InlineCase{"Autolink", "see <https://a.example/x>.",
                   "see <a https://a.example/x>https://a.example/x</a>."},
        InlineCase{"NoAutolinkWithoutScheme", "<b> and <x y:z>", "<b> and <x y:z>"},
        InlineCase{"UnclosedEmphasis", "*a", "*a"},
        InlineCase{"StrongAndEmphasis", "**bold** and *em* and _em_",
                   "<b>bold</b> and <i>em</i> and <i>em</i>"},
        InlineCase{"StrongEmphasis", "***both***", "<b><i>both</i></b>"},
        InlineCase{"RuleOfThree", "*foo**bar**baz*", "<i>foo</i><b><i>bar</i></b><i>baz</i>"},
        InlineCase{"Strike", "~~gone~~ ~x~", "<s>gone</s> <s>x</s>"},
        InlineCase{"UnequalTildesDoNotPair", "~~a~", "~~a~"},
        InlineCase{"ThreeTildesAreText", "~~~a~~~", "~~~a~~~"},
        InlineCase{"SpaceAfterStarIsText", "* a *", "* a *"},
        InlineCase{"LeftoverStarStays", "**foo*", "*<i>foo</i>"},
        InlineCase{"DoubleUnderscore", "__init__ x", "<b>init</b> x"},
        InlineCase{"EmphasisDoesNotCrossALink", "*a [b*](c)", "*a <a c>b*</a>"},
        InlineCase{"CodeSpansPairByLength", "`foo``bar``", "`foo<c>bar</c>"},
        InlineCase{"CodeInsideEmphasis", "*`x`*", "<i><c>x</c></i>"},
        InlineCase{"InvalidUtf8IsPlain", "*a*\xff", "*a*\xff"}, InlineCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<InlineCase>& info) { return std::string(info.param.name); });

TEST(InlineMarkdownTest, HasLinksOnlyWithALink) {
    EXPECT_FALSE(InlineMarkdown::hasLinks(InlineMarkdown::parse("")));
    EXPECT_FALSE(InlineMarkdown::hasLinks(InlineMarkdown::parse("*a* `b` ~~c~~")));
    EXPECT_TRUE(InlineMarkdown::hasLinks(InlineMarkdown::parse("**a** [b](c)")));
}

// Random texts of marks and letters: the parser never fails, and only drops characters (marks,
// escapes, brackets, one space inside code spans), never adds or reorders them.
TEST(InlineMarkdownTest, RandomTextsGiveASubsequenceOfTheirCharacters) {
    constexpr std::string_view alphabet = "*_~`[]()<>\\!\"' \nab:/hé";
    std::mt19937 random(20250309);
    std::uniform_int_distribution<std::size_t> length(0, 40);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int round = 0; round < 10000; ++round) {
        std::string text;
        const std::size_t size = length(random);
        for (std::size_t i = 0; i < size; ++i) {
            text += alphabet[pick(random)];
        }
        const std::string out = InlineMarkdown::plainText(InlineMarkdown::parse(text));
        std::size_t at = 0;
        for (const char c : out) {
            at = text.find(c, at);
            ASSERT_NE(at, std::string::npos) << "input: " << text << "\noutput: " << out;
            ++at;
        }
    }
}

}  // namespace
}  // namespace tovin
