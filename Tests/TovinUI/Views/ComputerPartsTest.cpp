#include <gtest/gtest.h>

#include <QLabel>

#include "TovinUI/ComputerParts/ActivityList.h"
#include "TovinUI/ComputerParts/ChipFlow.h"
#include "TovinUI/ComputerParts/ComputerStateBadge.h"
#include "TovinUI/ComputerParts/PermissionChip.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

TEST(ComputerPartsTest, ActivityListShowsTheHintOrOneRowPerEntry) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    const text::DateText dates("en_US", "UTC");
    ActivityList list({}, nullptr, dates);
    auto labels = list.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(),
              QStringLiteral("What Tovin does on its computer shows here, with times."));

    list.setEntries({ActivityRow(*Date::parseIso8601("2030-06-04T15:07:00Z"),
                                 "Opened the order page of the supplier", "safari")});
    QApplication::processEvents();
    const auto rows = list.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(rows.size(), 1);
    const AccessibleReading reading = readAccessible(rows.front());
    EXPECT_EQ(reading.name, QStringLiteral("3:07\u202FPM, Opened the order page of the supplier"));
    EXPECT_EQ(reading.childCount, 0);
}

TEST(ComputerPartsTest, BadgeAndPermissionChipAreRead) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    ComputerStateBadge badge("Working", Palette::running());
    EXPECT_EQ(readAccessible(&badge).name, QStringLiteral("Working"));
    EXPECT_EQ(readAccessible(&badge).childCount, 0);

    int presses = 0;
    PermissionChip chip("Microphone", "mic", false, [&] { ++presses; });
    EXPECT_EQ(chip.toolTip(), QStringLiteral("Microphone: off"));
    AccessibleReading reading = readAccessible(&chip);
    EXPECT_EQ(reading.name, QStringLiteral("Microphone"));
    EXPECT_EQ(reading.value, QStringLiteral("Off"));
    EXPECT_EQ(reading.description, QStringLiteral("Opens the setting that changes it"));
    EXPECT_EQ(reading.role, QAccessible::Button);
    chip.setOn(true);
    EXPECT_EQ(chip.toolTip(), QStringLiteral("Microphone: on"));
    EXPECT_EQ(readAccessible(&chip).value, QStringLiteral("On"));
    chip.click();
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(chip.size(), QSize(20, 20));
}

TEST(ComputerPartsTest, ChipFlowLaysOutWidgets) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    QWidget holder;
    auto* flow = new ChipFlow(8, &holder);
    std::vector<QLabel*> chips;
    for (const int width : {50, 60, 70}) {
        auto* chip = new QLabel;
        chip->setFixedSize(width, 20);
        flow->addWidget(chip);
        chips.push_back(chip);
    }
    EXPECT_EQ(holder.heightForWidth(118), 48);
    holder.resize(118, 48);
    holder.show();
    QApplication::processEvents();
    EXPECT_EQ(chips[1]->geometry(), QRect(58, 0, 60, 20));
    EXPECT_EQ(chips[2]->geometry(), QRect(0, 28, 70, 20));
}

}  // namespace
}  // namespace tovin
