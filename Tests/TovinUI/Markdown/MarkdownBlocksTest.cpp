#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TovinUI/Markdown/MarkdownBlocks.h"

namespace tovin {
namespace {

using Block = MarkdownBlock;
using Rows = std::vector<std::vector<std::string>>;

struct SplitCase {
    const char* name;
    std::string text;
    std::vector<Block> blocks;
};

class MarkdownSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(MarkdownSplitTest, GivesTheBlocks) {
    EXPECT_EQ(MarkdownBlocks::split(GetParam().text), GetParam().blocks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownSplitTest,
    ::testing::Values(
        SplitCase{"Empty", "", {}}, SplitCase{"OnlyLineFeeds", "\n\n\n", {}},
        SplitCase{"BlankLineStaysInside", "Intro\n\nMore", {Block::paragraph("Intro\n\nMore")}},
        SplitCase{"OuterBlankLinesGo", "\n\nIntro\n\n", {Block::paragraph("Intro")}},
        SplitCase{"SpacesAreText", "   ", {Block::paragraph("   ")}},
        SplitCase{"HeadingSplitsText",
                  "Intro\n# Title\nBody",
                  {Block::paragraph("Intro"), Block::heading("Title"), Block::paragraph("Body")}},
        SplitCase{
            "HeadingLevelsAreOne", "### A\n####### A", {Block::heading("A"), Block::heading("A")}},
        SplitCase{"ClosingMarksStay", "## A ##", {Block::heading("A ##")}},
        SplitCase{"NotHeadings", "#A\n#\n#   \n#\tA", {Block::paragraph("#A\n#\n#   \n#\tA")}},
        SplitCase{"ListsAndQuotesAreText", "- a\n> q\n1. x", {Block::paragraph("- a\n> q\n1. x")}},
        SplitCase{"FenceKeepsIndentation",
                  "```sh\nls -l\n  indented\n```\nafter",
                  {Block::code("sh", "ls -l\n  indented"), Block::paragraph("after")}},
        SplitCase{"UnclosedFence", "```\none\ntwo", {Block::code("", "one\ntwo")}},
        SplitCase{"FenceAlone", "```py", {Block::code("py", "")}},
        SplitCase{"SpaceBeforeLanguage", "``` js\nx\n```", {Block::code("js", "x")}},
        SplitCase{"FourBackticks", "````\nx\n```", {Block::code("`", "x")}},
        SplitCase{"LanguageOnClosingLineIsDropped",
                  "```\na\n```py\nb",
                  {Block::code("", "a"), Block::paragraph("b")}},
        SplitCase{"BarInsideFenceIsCode", "```\n| a |\n```", {Block::code("", "| a |")}},
        SplitCase{"TableWithShortRow",
                  "| A | B |\n| --- | :-: |\n| 1 | 2 |\n| 3 |",
                  {Block::table({"A", "B"}, Rows{{"1", "2"}, {"3"}})}},
        SplitCase{"NoSeparatorIsText",
                  "| A | B |\n| 1 | 2 |",
                  {Block::paragraph("| A | B |\n| 1 | 2 |")}},
        SplitCase{"EmptySeparatorCellIsText", "|A|B|\n|---||", {Block::paragraph("|A|B|\n|---||")}},
        SplitCase{"TableBetweenParagraphs",
                  "Before\n|A|\n|---|\nAfter",
                  {Block::paragraph("Before"), Block::table({"A"}, {}), Block::paragraph("After")}},
        SplitCase{"IndentedTableLinesAreTrimmed",
                  "  |A|\n  |-|\n  |1|",
                  {Block::table({"A"}, Rows{{"1"}})}},
        SplitCase{"FenceEndsAWaitingTable",
                  "|A|\n|-|\n```\nx",
                  {Block::table({"A"}, {}), Block::code("", "x")}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(MarkdownCellsTest, SplitsEveryBarAndKeepsEmptyCells) {
    using Cells = std::vector<std::string>;
    EXPECT_EQ(MarkdownBlocks::cells("|a||b|"), (Cells{"a", "", "b"}));
    EXPECT_EQ(MarkdownBlocks::cells("|"), (Cells{""}));
    EXPECT_EQ(MarkdownBlocks::cells("| a \\| b |"), (Cells{"a \\", "b"}));
    EXPECT_EQ(MarkdownBlocks::cells("|\ta\u00A0|"), (Cells{"a"}));
}

}  // namespace
}  // namespace tovin
