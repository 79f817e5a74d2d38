#include <gtest/gtest.h>

#include <QImage>

#include <future>
#include <thread>

#include "TovinUI/QtTestApp.h"
#include "TovinUI/Style.h"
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

// Whether two pictures have the same shape: the same size and the same opacity at every pixel.
bool sameShape(const QImage& one, const QImage& other) {
    if (one.size() != other.size()) {
        return false;
    }
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            if (std::abs(qAlpha(one.pixel(x, y)) - qAlpha(other.pixel(x, y))) > 1) {
                return false;
            }
        }
    }
    return true;
}

// Symbols looked up on one thread and drawn on another while the main thread draws themed icons
// of its own are the same shapes the main thread draws; names without a drawing have none.
TEST(SymbolTest, SymbolsDrawnAheadOnOtherThreadsAreTheShapesDrawnHere) {
    testing::qtTestApp();
    const QColor blue(20, 120, 220);
    const QColor green(30, 160, 60);
    const QImage folder = Symbol::pixmap("folder.fill", 14, blue).toImage();
    const QImage brain = Symbol::pixmap("brain.fill", 14, blue, 2).toImage();

    Symbol::Ahead ahead;
    std::thread([&ahead] {
        ahead = Symbol::Ahead::find(
            {{"folder.fill", 14}, {"no.such.symbol", 14}, {"brain.fill", 0}, {"brain.fill", 14}},
            2);
    }).join();
    std::future<std::vector<Symbol::Shape>> drawing =
        std::async(std::launch::async, [&ahead] { return ahead.draw(); });
    for (const int size : {12, 16, 20, 24}) {
        EXPECT_GT(inkOf(Symbol::pixmap("magnifyingglass", size, blue).toImage(), blue).drawn, 0);
    }
    const std::vector<Symbol::Shape> shapes = drawing.get();
    ASSERT_EQ(shapes.size(), 2U);
    EXPECT_EQ(shapes[0].name, "folder.fill");
    EXPECT_EQ(shapes[1].name, "brain.fill");
    EXPECT_EQ(shapes[1].image.width(), 28);

    std::promise<std::vector<Symbol::Shape>> handed;
    handed.set_value(shapes);
    Symbol::drawAhead(handed.get_future());
    const QImage aheadBrain = Symbol::pixmap("brain.fill", 14, green, 2).toImage();
    EXPECT_TRUE(sameShape(aheadBrain, brain));
    EXPECT_EQ(inkOf(aheadBrain, green).offTint, 0);
    EXPECT_TRUE(sameShape(Symbol::pixmap("folder.fill", 14, green).toImage(), folder));
}

// A control's icon is drawn in the interface's text colour of the appearance in force when it is
// drawn, for the theme's symbols as for our own drawings: never the theme's fixed grey, dark on a
// dark window.
TEST(SymbolTest, AControlsIconTakesTheTextColourOfTheAppearanceAndMode) {
    testing::qtTestApp();
    const std::shared_ptr<FixedAppearance> appearance = testing::useFixedAppearance();
    for (const std::string_view name : {"gearshape", "brain", "3.circle"}) {
        const std::string shown(name);
        const QIcon icon = Symbol::icon(name);
        for (const bool dark : {false, true}) {
            appearance->set(Appearance{.dark = dark});
            const QColor text = qColor(Palette::primaryText());
            const Ink ink = inkOf(icon.pixmap(QSize(24, 24)).toImage(), text);
            EXPECT_GT(ink.drawn, 10) << shown << " dark " << dark;
            EXPECT_EQ(ink.offTint, 0) << shown << " dark " << dark;
            const QColor selected = qColor(Palette::selectedText());
            EXPECT_EQ(
                inkOf(icon.pixmap(QSize(24, 24), QIcon::Selected).toImage(), selected).offTint, 0)
                << shown << " dark " << dark;
        }
    }
    appearance->set(Appearance{});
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
