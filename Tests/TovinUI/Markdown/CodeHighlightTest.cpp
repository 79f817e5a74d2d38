#include <gtest/gtest.h>

#include <string>

#include "TovinUI/Markdown/CodeBlockView.h"
#include "TovinUI/Markdown/CodeHighlight.h"

namespace tovin {
namespace {

// The tokens with their colours shown: {k:…} keyword, {s:…} string, {n:…} number, {c:…}
// comment, {+:…} added, {-:…} removed; uncoloured text as it is.
std::string shown(const std::vector<CodeHighlight::Token>& tokens) {
    std::string out;
    for (const CodeHighlight::Token& token : tokens) {
        if (!token.color) {
            out += token.text;
            continue;
        }
        char tag = '?';
        switch (*token.color) {
            case CodeHighlight::TokenColor::keyword:
                tag = 'k';
                break;
            case CodeHighlight::TokenColor::string:
                tag = 's';
                break;
            case CodeHighlight::TokenColor::number:
                tag = 'n';
                break;
            case CodeHighlight::TokenColor::comment:
                tag = 'c';
                break;
            case CodeHighlight::TokenColor::added:
                tag = '+';
                break;
            case CodeHighlight::TokenColor::removed:
                tag = '-';
                break;
        }
        out += std::string("{") + tag + ":" + token.text + "}";
    }
    return out;
}

struct ColorCase {
    const char* name;
    std::string code;
    std::string language;
    std::string colored;
};

class CodeColorTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(CodeColorTest, ColorsTheTokens) {
    EXPECT_EQ(shown(CodeHighlight::colored(GetParam().code, GetParam().language)),
              GetParam().colored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodeColorTest,
    ::testing::Values(
        ColorCase{"Empty", "", "py", ""}, ColorCase{"TrailingLineFeed", "x\n", "py", "x\n"},
        ColorCase{"HashInStringThenComment", "s = \"#no\" # yes", "py",
                  "s = {s:\"#no\"} {c:# yes}"},
        ColorCase{"LanguageIsLowerCased", "# note", "PY", "{c:# note}"},
        ColorCase{"EmptyLanguageHasHashComments", "# Heading", "", "{c:# Heading}"},
        ColorCase{"HashIsNoCommentInJs", "a#b", "js", "a#b"},
        ColorCase{"DoubleHyphenOnlyInSql", "ls --all", "sh", "ls --all"},
        ColorCase{"SqlComment", "SELECT 1 -- one", "sql", "{k:SELECT} {n:1} {c:-- one}"},
        ColorCase{"SlashesInAnAddress", "curl https://a.example/x", "sh",
                  "curl https:{c://a.example/x}"},
        ColorCase{"QuotedAddressIsAString", "\"https://a.example\"", "js",
                  "{s:\"https://a.example\"}"},
        ColorCase{"EscapedQuote", "'it\\'s' + 1", "js", "{s:'it\\'s'} + {n:1}"},
        ColorCase{"UnterminatedString", "x = `abc", "js", "x = {s:`abc}"},
        ColorCase{"DiffLines", "+++ b\n+x\n-x\n y\n\n@@ 1", "diff",
                  "{+:+++ b}\n{+:+x}\n{-:-x}\n y\n\n@@ {n:1}"},
        ColorCase{"KeywordCase", "true True null None self echo SELECT", "",
                  "{k:true} {k:True} {k:null} {k:None} {k:self} {k:echo} {k:SELECT}"},
        ColorCase{"NotKeywords", "TRUE none Select", "", "TRUE none Select"},
        ColorCase{"Numbers", "3.14 1.2.3 1e5 x2", "py", "{n:3.14} {n:1.2.3} {n:1}e5 x2"},
        ColorCase{"SuperscriptTwoIsANumber", "x ²", "py", "x {n:²}"},
        ColorCase{"AccentedLettersAreWords", "caf\u00E9 = def", "py", "caf\u00E9 = {k:def}"},
        ColorCase{"DecomposedAccentStaysInTheWord", "e\u0301in", "py", "e\u0301in"}),
    [](const ::testing::TestParamInfo<ColorCase>& info) { return std::string(info.param.name); });

TEST(CodeHighlightTest, KeepsEveryCharacter) {
    const std::string code = "def f(x):\n    return \"a\\\"b\" # c\n\n\t// é ² `q";
    std::string joined;
    for (const auto& token : CodeHighlight::colored(code, "python")) {
        joined += token.text;
    }
    EXPECT_EQ(joined, code);
}

TEST(CodeBlockTitleTest, NamesTheLanguage) {
    const std::vector<std::pair<std::string, std::string>> table{{"py", "Python"},
                                                                 {"python", "Python"},
                                                                 {"PY", "Python"},
                                                                 {"js", "JavaScript"},
                                                                 {"javascript", "JavaScript"},
                                                                 {"ts", "TypeScript"},
                                                                 {"typescript", "TypeScript"},
                                                                 {"sh", "Shell"},
                                                                 {"bash", "Shell"},
                                                                 {"zsh", "Shell"},
                                                                 {"shell", "Shell"},
                                                                 {"swift", "Swift"},
                                                                 {"json", "JSON"},
                                                                 {"html", "HTML"},
                                                                 {"css", "CSS"},
                                                                 {"sql", "SQL"},
                                                                 {"yaml", "YAML"},
                                                                 {"yml", "YAML"},
                                                                 {"diff", "Changes"},
                                                                 {"md", "Markdown"},
                                                                 {"markdown", "Markdown"},
                                                                 {"csv", "CSV"},
                                                                 {"xml", "XML"},
                                                                 {"foo", "Foo"},
                                                                 {"my-lang", "My-lang"},
                                                                 {"\u00DFql", "SSql"},
                                                                 {"", "Code"}};
    for (const auto& [language, title] : table) {
        EXPECT_EQ(CodeBlockView::title(language), title) << language;
    }
}

}  // namespace
}  // namespace tovin
