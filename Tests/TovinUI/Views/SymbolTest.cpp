#include <gtest/gtest.h>

#include <QImage>

#include "TovinUI/QtTestApp.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

// How many pixels are drawn at all, and whether every drawn pixel has the tint's hue.
struct Ink {
    int drawn = 0;
    int offTint = 0;
};

Ink inkOf(const QImage& image, const QColor& tint) {
    Ink ink;
    const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < straight.height(); ++y) {
        for (int x = 0; x < straight.width(); ++x) {
            const QColor pixel = straight.pixelColor(x, y);
            if (pixel.alpha() < 128) {
                continue;
            }
            ++ink.drawn;
            if (std::abs(pixel.red() - tint.red()) > 8 ||
                std::abs(pixel.green() - tint.green()) > 8 ||
                std::abs(pixel.blue() - tint.blue()) > 8) {
                ++ink.offTint;
            }
        }
    }
    return ink;
}

TEST(SymbolTest, EveryNameDrawsInTheTint) {
    testing::qtTestApp();
    const QColor tint(20, 120, 220);
    for (const std::string_view name : Symbol::names()) {
        const std::string shown(name);
        ASSERT_FALSE(Symbol::icon(name).isNull()) << shown;
        const Ink ink = inkOf(Symbol::pixmap(name, 32, tint).toImage(), tint);
        EXPECT_GT(ink.drawn, 20) << shown << " has no icon to draw";
        EXPECT_EQ(ink.offTint, 0) << shown;
    }
}

// A symbol drawn once is kept: asked again in another tint, size or ratio it is drawn in those.
TEST(SymbolTest, AKeptDrawingIsOnlyReusedForTheSameTintSizeAndRatio) {
    testing::qtTestApp();
    const QColor blue(20, 120, 220);
    const QColor red(220, 30, 30);
    EXPECT_EQ(inkOf(Symbol::pixmap("folder", 16, blue).toImage(), blue).offTint, 0);
    EXPECT_EQ(inkOf(Symbol::pixmap("folder", 16, red).toImage(), red).offTint, 0);
    EXPECT_EQ(inkOf(Symbol::pixmap("folder", 16, blue).toImage(), blue).offTint, 0);
    EXPECT_EQ(Symbol::pixmap("folder", 24, blue).width(), 24);
    const QPixmap sharp = Symbol::pixmap("folder", 16, blue, 2);
    EXPECT_EQ(sharp.width(), 32);
    EXPECT_EQ(sharp.devicePixelRatio(), 2);
    EXPECT_EQ(Symbol::pixmap("folder", 16, blue).width(), 16);
}

TEST(SymbolTest, AnUnknownNameDrawsNothing) {
    testing::qtTestApp();
    EXPECT_TRUE(Symbol::icon("no.such.symbol").isNull());
    EXPECT_EQ(inkOf(Symbol::pixmap("no.such.symbol", 16, Qt::black).toImage(), Qt::black).drawn, 0);
}

// Plan positions of any size are drawn as a ring with the number; other "….circle" names that
// are not a position are unknown.
TEST(SymbolTest, NumberedCirclesAreDrawnForAnyPosition) {
    testing::qtTestApp();
    const QColor tint(20, 120, 220);
    for (const std::string_view name : {"1.circle", "12.circle", "128.circle"}) {
        const std::string shown(name);
        EXPECT_FALSE(Symbol::icon(name).isNull()) << shown;
        const Ink ink = inkOf(Symbol::pixmap(name, 32, tint).toImage(), tint);
        EXPECT_GT(ink.drawn, 20) << shown;
        EXPECT_EQ(ink.offTint, 0) << shown;
    }
    // Wider numbers differ from narrower ones: the number is drawn, not only the ring.
    EXPECT_NE(Symbol::pixmap("1.circle", 32, tint).toImage(),
              Symbol::pixmap("7.circle", 32, tint).toImage());
    for (const std::string_view name :
         {"0.circle", "01.circle", ".circle", "x.circle", "-1.circle"}) {
        EXPECT_TRUE(Symbol::icon(name).isNull()) << std::string(name);
    }
}

}  // namespace
}  // namespace tovin
