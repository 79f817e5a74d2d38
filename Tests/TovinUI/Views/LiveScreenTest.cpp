#include <gtest/gtest.h>

#include <QLabel>

#include "TovinUI/LiveScreen.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

TEST(LiveScreenTest, KeepsTheAspectCentredInTheSlot) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    LiveScreen wide(true, new QLabel(QStringLiteral("picture")));
    wide.resize(400, 100);
    wide.show();
    EXPECT_EQ(wide.screenFrame(), QRect(120, 0, 160, 100));
    EXPECT_EQ(wide.content()->geometry(), wide.screenFrame());
    LiveScreen tall;
    tall.resize(200, 500);
    EXPECT_EQ(tall.screenFrame(), QRect(0, 187, 200, 125));
    EXPECT_EQ(tall.heightForWidth(320), 200);
}

TEST(LiveScreenTest, OneElementWithOnlyItsLabelInBothStates) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    auto* content = new QLabel(QStringLiteral("picture"));
    LiveScreen screen(false, content);
    screen.resize(320, 200);
    screen.show();
    // Built but not shown while resting.
    EXPECT_FALSE(content->isVisible());
    EXPECT_TRUE(screen.restingMessage()->isVisible());
    AccessibleReading reading = readAccessible(&screen);
    EXPECT_EQ(reading.name, QStringLiteral("Assistant\u2019s computer is resting"));
    EXPECT_EQ(reading.childCount, 0);

    screen.setActive(true);
    EXPECT_TRUE(content->isVisible());
    EXPECT_FALSE(screen.restingMessage()->isVisible());
    reading = readAccessible(&screen);
    EXPECT_EQ(reading.name, QStringLiteral("Assistant\u2019s screen, live"));
    EXPECT_EQ(reading.childCount, 0);

    LiveScreen empty;
    EXPECT_FALSE(empty.isActive());
    EXPECT_EQ(readAccessible(&empty).name, QStringLiteral("Assistant\u2019s computer is resting"));
}

}  // namespace
}  // namespace tovin
