#include <gtest/gtest.h>

#include <QAccessible>
#include <QHBoxLayout>
#include <QImage>

#include <vector>

#include "TovinUI/Mascot.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/SpecialistMascot.h"
#include "TovinUI/StateStyle.h"

namespace tovin {
namespace {

TEST(MascotTileTest, BodyIsBrandColouredAndTheEyesAreHoles) {
    testing::qtTestApp();
    const QColor brand = qColor(Palette::brand());
    // At 344 px the design box fits the width exactly (scale 1) and is centred vertically: a
    // design point (x, y) lands at (x − 66, y − 62).
    const QImage tile = renderMascot(344, brand).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(tile.size(), QSize(344, 344));
    for (const QPoint eyeCentre : {QPoint(205 - 66, 262 - 62), QPoint(308 - 66, 262 - 62)}) {
        EXPECT_EQ(tile.pixelColor(eyeCentre).alpha(), 0);
    }
    for (const QPoint body : {QPoint(150 - 66, 330 - 62), QPoint(380 - 66, 260 - 62)}) {
        const QColor pixel = tile.pixelColor(body);
        EXPECT_EQ(pixel.rgb(), brand.rgb());
        EXPECT_EQ(pixel.alpha(), 255);
    }
    EXPECT_EQ(tile.pixelColor(2, 2).alpha(), 0);
    EXPECT_EQ(brand.rgb(), QColor(255, 64, 94).rgb());
}

// The mascots are decoration: assistive technology passes over them, on screen as well.
TEST(MascotTileTest, EveryMascotIsHiddenFromAssistiveTechnology) {
    testing::qtTestApp();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    const std::vector<QWidget*> mascots{
        new MascotTile(32, Palette::brand()), new WalkingMascot(32, 100),
        new SpecialistMascot(Specialist::Tint::blue, 16, Palette::done())};
    for (QWidget* mascot : mascots) {
        layout->addWidget(mascot);
    }
    window.show();
    for (QWidget* mascot : mascots) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(mascot);
        ASSERT_NE(element, nullptr);
        EXPECT_TRUE(element->state().invisible) << mascot->metaObject()->className();
        EXPECT_TRUE(element->text(QAccessible::Name).isEmpty());
    }
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&window)->state().invisible);
}

TEST(MascotTileTest, AppIconCoversSixteenToTwoHundredFiftySixPixels) {
    testing::qtTestApp();
    const QList<QSize> sizes = appIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(sizes.contains(QSize(256, 256)));
}

TEST(SpecialistMascotTest, TheDotSitsPartlyOutsideTheFrameOnlyWhenGiven) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    SpecialistMascot plain(Specialist::Tint::teal, 40, std::nullopt);
    EXPECT_EQ(plain.sizeHint(), QSize(40, 40));
    SpecialistMascot dotted(Specialist::Tint::teal, 40, Palette::done());
    EXPECT_GT(dotted.sizeHint().width(), 40);
    const QRectF dot = SpecialistMascot::dotRect(40);
    EXPECT_DOUBLE_EQ(dot.width(), 12);
    EXPECT_DOUBLE_EQ(dot.right(), 40 + 0.06 * 40);
    EXPECT_DOUBLE_EQ(dot.bottom(), 40 + 0.04 * 40);
}

TEST(WalkingMascotTest, StandsStillInItsOwnSquareUnderReduceMotion) {
    testing::qtTestApp();
    auto appearance = testing::useFixedAppearance(Appearance{false, true, false});
    WalkingMascot mascot(40, 200, nullptr, [] { return Date(5.175); });
    mascot.show();
    EXPECT_EQ(mascot.size(), QSize(40, 40));
    EXPECT_FALSE(mascot.isWalking());

    // Motion back on: the walking room returns, and frames are drawn only while the window is
    // active.
    appearance->set(Appearance{});
    EXPECT_EQ(mascot.size(), QSize(240, 64));
    EXPECT_EQ(mascot.isWalking(), mascot.isActiveWindow());
    mascot.hide();
    EXPECT_FALSE(mascot.isWalking());
}

TEST(StateSymbolTest, TurnsOnlyWhileRunningAndNotUnderReduceMotion) {
    testing::qtTestApp();
    auto appearance = testing::useFixedAppearance();
    StateSymbol symbol(TaskState::running, nullptr, [] { return Date(100.25); });
    EXPECT_TRUE(symbol.isTurning());
    EXPECT_NEAR(symbol.angle(), 90, 1e-6);
    EXPECT_EQ(symbol.accessibleName(), QStringLiteral("Running"));

    appearance->set(Appearance{false, true, false});
    EXPECT_FALSE(symbol.isTurning());
    EXPECT_EQ(symbol.angle(), 0);

    appearance->set(Appearance{});
    symbol.setState(TaskState::failed);
    EXPECT_FALSE(symbol.isTurning());
    EXPECT_EQ(symbol.accessibleName(), QStringLiteral("Didn\u2019t finish"));
}

}  // namespace
}  // namespace tovin
