#include <gtest/gtest.h>

#include <QLabel>

#include "TovinUI/PanelSection.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/TextLine.h"

namespace tovin {
namespace {

TEST(PanelSectionTest, FoldsToItsHeaderInsideTheCard) {
    testing::qtTestApp();
    testing::useFixedAppearance(Appearance{false, true, false});
    auto* content = new QLabel(QStringLiteral("Three files\nin the task folder"));
    content->setMinimumHeight(80);
    // A title with no translation is shown and read unchanged.
    PanelSection section("Files of the week", content);
    section.resize(300, section.sizeHint().height());
    section.show();
    EXPECT_TRUE(section.isExpanded());
    EXPECT_TRUE(content->isVisible());
    EXPECT_EQ(section.header()->titleView()->text(), QStringLiteral("Files of the week"));
    AccessibleReading reading = readAccessible(section.header());
    EXPECT_EQ(reading.name, QStringLiteral("Files of the week"));
    EXPECT_EQ(reading.value, QStringLiteral("Expanded"));
    EXPECT_EQ(reading.role, QAccessible::Button);

    // Under Reduce Motion, at once: no turn, no fade.
    section.header()->click();
    EXPECT_FALSE(section.isExpanded());
    EXPECT_FALSE(content->isVisible());
    EXPECT_FALSE(section.header()->isTurning());
    EXPECT_DOUBLE_EQ(section.header()->chevronAngle(), -90);
    EXPECT_EQ(readAccessible(section.header()).value, QStringLiteral("Collapsed"));
    // The header row, with 16 points of padding all round.
    EXPECT_EQ(section.sizeHint().height(), section.header()->sizeHint().height() + 32);

    section.header()->click();
    EXPECT_TRUE(content->isVisible());
    EXPECT_DOUBLE_EQ(section.header()->chevronAngle(), 0);
}

TEST(PanelSectionTest, FoldingTurnsTheChevronUnderStandardMotion) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    auto* content = new QLabel(QStringLiteral("Steps"));
    PanelSection section("Progress", content);
    section.show();
    section.toggle();
    EXPECT_TRUE(section.header()->isTurning());
    // The content fades out before it goes.
    EXPECT_TRUE(content->isVisible());
    EXPECT_EQ(readAccessible(section.header()).value, QStringLiteral("Collapsed"));
}

}  // namespace
}  // namespace tovin
