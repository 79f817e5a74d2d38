#include <gtest/gtest.h>

#include "TovinUI/Markdown/LinkText.h"

namespace tovin {
namespace {

TEST(LinkTextRunsTest, TheBaseFontIsTitle3AtTheTextScale) {
    EXPECT_DOUBLE_EQ(LinkText::linkFont(1.0).size, 15);
    // 19.5, rounded away from zero.
    EXPECT_DOUBLE_EQ(LinkText::linkFont(1.3).size, 20);
    EXPECT_DOUBLE_EQ(LinkText::linkFont(0.85).size, 13);
}

TEST(LinkTextRunsTest, TheLinkViewGivesMarksTheirFontsAndEveryRunTheMainColour) {
    const InlineText runs = InlineMarkdown::parse(
        "See **bold**, *it*, `code`, ~~old~~ and [the shop](https://shop.example).");
    const std::vector<StyledRun> styled = LinkText::attributed(runs, 15);
    ASSERT_EQ(styled.size(), runs.size());
    for (const StyledRun& run : styled) {
        EXPECT_EQ(run.style.color, Palette::primaryText()) << run.text;
        if (run.text == "bold") {
            EXPECT_TRUE(run.style.bold);
            EXPECT_DOUBLE_EQ(run.style.size, 15);
        } else if (run.text == "it") {
            EXPECT_TRUE(run.style.italic);
        } else if (run.text == "code") {
            EXPECT_TRUE(run.style.monospaced);
            EXPECT_DOUBLE_EQ(run.style.size, 0.92 * 15);
            EXPECT_FALSE(run.style.bold);
        } else if (run.text == "old") {
            EXPECT_TRUE(run.style.strike);
        } else if (run.text == "the shop") {
            EXPECT_EQ(run.style.link, "https://shop.example");
        } else {
            EXPECT_EQ(run.style, (RunStyle{15, false, false, false, false, std::nullopt,
                                           Palette::primaryText(), 1}))
                << run.text;
        }
    }
}

TEST(LinkTextRunsTest, ThePlainViewColoursOnlyLinksAndFadedCharacters) {
    InlineRun link{"site"};
    link.link = "https://a.example";
    InlineRun fadedLink = link;
    fadedLink.fade = 0.25;
    const InlineText runs{InlineRun{"plain "}, link, fadedLink};

    const std::vector<StyledRun> clickable = LinkText::plain(runs, 15, true);
    EXPECT_EQ(clickable[0].style.color, std::nullopt);
    EXPECT_EQ(clickable[1].style.color, Palette::accent());
    EXPECT_EQ(clickable[1].style.link, "https://a.example");
    EXPECT_EQ(clickable[2].style.color, Palette::primaryText());
    EXPECT_DOUBLE_EQ(clickable[2].style.opacity, 0.25);

    const std::vector<StyledRun> fading = LinkText::plain(runs, 15, false);
    EXPECT_EQ(fading[1].style.link, std::nullopt);
    EXPECT_EQ(fading[1].style.color, Palette::accent());
}

}  // namespace
}  // namespace tovin
