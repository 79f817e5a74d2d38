#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TovinUI/Markdown/MarkdownFade.h"

namespace tovin {
namespace {

// The opacity of each character from the first to the last; 1 where it keeps its own colour.
std::vector<double> opacities(const InlineText& runs) {
    std::vector<double> out;
    for (const InlineRun& run : runs) {
        // The test texts are ASCII: one byte per character.
        for (std::size_t i = 0; i < run.text.size(); ++i) {
            out.push_back(run.fade.value_or(1.0));
        }
    }
    return out;
}

TEST(MarkdownFadeTest, OpacityRisesInEighthsWithAFloor) {
    const std::vector<std::pair<int, double>> table{
        {1, 0.12},  {2, 0.12},   {3, 0.125},  {5, 0.125}, {6, 0.25},   {8, 0.25},
        {9, 0.375}, {11, 0.375}, {12, 0.5},   {14, 0.5},  {15, 0.625}, {17, 0.625},
        {18, 0.75}, {20, 0.75},  {21, 0.875}, {23, 0.875}};
    for (const auto& [n, opacity] : table) {
        EXPECT_DOUBLE_EQ(MarkdownFade::opacity(n), opacity) << "n = " << n;
    }
}

TEST(MarkdownFadeTest, AShortBlockFadesWhole) {
    const InlineText faded = MarkdownFade::fading({InlineRun{"Hello"}}, 0);
    EXPECT_EQ(opacities(faded), (std::vector<double>{0.125, 0.125, 0.125, 0.12, 0.12}));
    EXPECT_EQ(InlineMarkdown::plainText(faded), "Hello");
}

TEST(MarkdownFadeTest, LeadZeroFadesTheLast23Characters) {
    const std::string text(30, 'x');
    const std::vector<double> faded = opacities(MarkdownFade::fading({InlineRun{text}}, 0));
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(faded[i], 1.0) << i;
    }
    for (std::size_t k = 1; k <= 23; ++k) {
        EXPECT_DOUBLE_EQ(faded[30 - k], MarkdownFade::opacity(static_cast<std::int64_t>(k))) << k;
    }
}

TEST(MarkdownFadeTest, ALaterLeadFadesFewerAndBrighter) {
    const std::string text(30, 'x');
    const std::vector<double> faded = opacities(MarkdownFade::fading({InlineRun{text}}, 10));
    EXPECT_EQ(faded[30 - 14], 1.0);
    EXPECT_DOUBLE_EQ(faded[30 - 13], 0.875);
    EXPECT_DOUBLE_EQ(faded[29], 0.375);
    for (const std::optional<std::int64_t> lead :
         {std::optional<std::int64_t>(23), std::optional<std::int64_t>(24),
          std::optional<std::int64_t>()}) {
        EXPECT_EQ(MarkdownFade::fading({InlineRun{text}}, lead), (InlineText{InlineRun{text}}));
    }
}

TEST(MarkdownFadeTest, CharactersAreGraphemesAndMarksSurvive) {
    // "é" as e and a combining accent, a flag of two code points: one character each.
    InlineRun bold{"ab"};
    bold.strong = true;
    InlineRun link{"e\u0301\U0001F1EE\U0001F1F9"};
    link.link = "https://a.example";
    const InlineText faded = MarkdownFade::fading({bold, link}, 20);
    // Lead 20 fades three characters: "b", "é" and the flag.
    ASSERT_EQ(faded.size(), 4u);
    EXPECT_EQ(faded[0].text, "a");
    EXPECT_FALSE(faded[0].fade);
    EXPECT_EQ(faded[1].text, "b");
    EXPECT_TRUE(faded[1].strong);
    EXPECT_DOUBLE_EQ(*faded[1].fade, 0.875);
    EXPECT_EQ(faded[2].text, "e\u0301");
    EXPECT_EQ(faded[2].link, "https://a.example");
    EXPECT_DOUBLE_EQ(*faded[3].fade, 0.875);
}

TEST(MarkdownFadeTest, OnlyTheLastBlockGetsALeadWhileItFades) {
    EXPECT_EQ(MarkdownFade::blockLead(2, 3, 0), 0);
    EXPECT_EQ(MarkdownFade::blockLead(1, 3, 0), std::nullopt);
    EXPECT_EQ(MarkdownFade::blockLead(2, 3, 23), 23);
    EXPECT_EQ(MarkdownFade::blockLead(2, 3, 24), std::nullopt);
}

}  // namespace
}  // namespace tovin
