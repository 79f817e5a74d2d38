#include <gtest/gtest.h>

#include "TovinUI/StateStyle.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

TEST(TypographyTest, ScalesTheStyleSizeAndRoundsHalvesAwayFromZero) {
    struct Case {
        TextStyle style;
        double scale;
        double size;
    };
    for (const Case& c : {Case{TextStyle::body, 1.0, 13}, Case{TextStyle::body, 1.15, 15},
                          Case{TextStyle::body, 1.5, 20}, Case{TextStyle::body, 0.85, 11},
                          Case{TextStyle::title3, 1.3, 20}, Case{TextStyle::caption, 1.15, 12},
                          Case{TextStyle::title1, 1.5, 33}}) {
        EXPECT_EQ(Typography::scaled(c.style, c.scale).size, c.size)
            << static_cast<int>(c.style) << " at " << c.scale;
    }
}

TEST(TypographyTest, TokensKeepTheirStyleWeightAndDesign) {
    EXPECT_EQ(Typography::title(1.0), (FontToken{15, FontToken::Weight::semibold, false}));
    EXPECT_EQ(Typography::heading(1.3), (FontToken{29, FontToken::Weight::semibold, false}));
    EXPECT_EQ(Typography::headline(1.0), (FontToken{13, FontToken::Weight::semibold, false}));
    EXPECT_EQ(Typography::code(1.15), (FontToken{14, FontToken::Weight::regular, true}));
    EXPECT_EQ(Typography::output(1.0), (FontToken{10, FontToken::Weight::regular, true}));
    EXPECT_EQ(Typography::status(1.0).size, 12);
    EXPECT_EQ(Typography::commandInput(1.0).size, 17);
}

TEST(TypographyTest, SymbolLargeIsNotRounded) {
    EXPECT_DOUBLE_EQ(Typography::symbolLarge(0.85).size, 27.2);
    EXPECT_DOUBLE_EQ(Typography::symbolLarge(1.15).size, 36.8);
}

TEST(PaletteTest, SharedRolesAreTheSameColourAndTheChartKeepsItsOrder) {
    EXPECT_EQ(Palette::idle(), Palette::secondaryText());
    EXPECT_EQ(Palette::personBubble(), Palette::primaryText());
    EXPECT_EQ(Palette::running(), Palette::tileBlue());
    EXPECT_EQ(Palette::running(), Palette::codeNumber());
    EXPECT_EQ(Palette::needsYou(), Palette::tileOrange());
    EXPECT_EQ(Palette::done(), Palette::tileGreen());
    EXPECT_EQ(Palette::failed(), Palette::codeString());
    EXPECT_EQ(Palette::tilePink(), Palette::codeKeyword());
    EXPECT_EQ(Palette::chart(),
              (std::array{systemColor(SystemColor::gray), systemColor(SystemColor::purple),
                          systemColor(SystemColor::orange), systemColor(SystemColor::pink),
                          systemColor(SystemColor::teal), systemColor(SystemColor::indigo)}));
}

TEST(PaletteTest, BrandIsFixedAndTheRestFollowTheAppearance) {
    EXPECT_EQ(Palette::brand().light, (Rgba{1.0, 0.25, 0.37, 1.0}));
    EXPECT_EQ(Palette::brand().light, Palette::brand().dark);
    // The person's bubble inverts the page in both appearances.
    for (const bool dark : {false, true}) {
        const Rgba text = Palette::primaryText().resolve(dark);
        const Rgba page = Palette::screenBackground().resolve(dark);
        EXPECT_EQ(Palette::personBubbleText().resolve(dark), page);
        EXPECT_EQ(text.red > 0.5, dark);
        EXPECT_EQ(page.red > 0.5, !dark);
    }
}

TEST(MotionTest, ReduceMotionGivesNoAnimation) {
    EXPECT_EQ(Motion::standard(true), std::nullopt);
    EXPECT_EQ(Motion::standard(false), (Animation{Animation::Curve::easeOut, 0.22, false}));
    EXPECT_EQ(Motion::shimmer(), (Animation{Animation::Curve::linear, 1.8, true}));
}

TEST(StateStyleTest, StatesAndTintsShareTheTokens) {
    EXPECT_EQ(tint(TaskState::waiting), tint(TaskState::stopped));
    EXPECT_NE(symbol(TaskState::waiting), symbol(TaskState::stopped));
    EXPECT_EQ(symbol(TaskState::running), "circle.dotted.circle");
    EXPECT_EQ(label(TaskState::failed), "Didn\u2019t finish");
    EXPECT_EQ(tint(TaskState::running), Palette::running());
    EXPECT_EQ(color(Specialist::Tint::coral), Palette::brand());
    EXPECT_NE(color(Specialist::Tint::coral), Palette::tileOrange());
    EXPECT_EQ(label(Specialist::Tint::gray), "Gray");
}

}  // namespace
}  // namespace tovin
