#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <optional>
#include <string>

#include "TovinUI/QtTestApp.h"
#include "TovinUI/RoutineForm.h"

namespace tovin {
namespace {

const text::DateText kNewYork("en_US", "America/New_York");
const Date kTuesdayMorning = *Date::parseIso8601("2030-06-04T13:41:00Z");
const Date kEarlier = *Date::parseIso8601("2030-06-01T00:00:00Z");

struct Saved {
    std::string request;
    Schedule schedule;
    Date nextRun;
};

struct SheetFixture {
    explicit SheetFixture(std::string request) {
        testing::qtTestApp();
        testing::useFixedAppearance();
        sheet = std::make_unique<ScheduleSheet>(
            std::move(request), Schedule::weekly, kTuesdayMorning,
            [this](const std::string& text, Schedule schedule, Date nextRun) {
                saved = Saved{text, schedule, nextRun};
            },
            [this] { ++cancelled; }, nullptr, kNewYork, [] { return kEarlier; });
    }

    void press(QWidget* target, Qt::Key key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &down);
    }

    std::unique_ptr<ScheduleSheet> sheet;
    std::optional<Saved> saved;
    int cancelled = 0;
};

TEST(ScheduleSheetViewTest, ABlankRequestKeepsScheduleDisabledAndReturnDoesNothing) {
    SheetFixture fixture(" \n  ");
    EXPECT_FALSE(fixture.sheet->scheduleButton()->isEnabled());
    fixture.press(fixture.sheet->form()->requestField(), Qt::Key_Return);
    fixture.press(fixture.sheet.get(), Qt::Key_Return);
    fixture.sheet->scheduleButton()->click();
    EXPECT_FALSE(fixture.saved.has_value());

    fixture.sheet->form()->requestField()->setPlainText(QStringLiteral("Check the mail"));
    EXPECT_TRUE(fixture.sheet->scheduleButton()->isEnabled());
}

TEST(ScheduleSheetViewTest, SavesTheRequestTrimmedWithTheChosenSchedule) {
    SheetFixture fixture("  Water the  plants\n");
    fixture.sheet->form()->schedulePicker()->setCurrentIndex(2);
    EXPECT_EQ(fixture.sheet->form()->summaryLabel()->text().toStdString(),
              "Every month on day 4 at 9:41\u202FAM");
    fixture.press(fixture.sheet->form()->requestField(), Qt::Key_Return);
    ASSERT_TRUE(fixture.saved.has_value());
    EXPECT_EQ(fixture.saved->request, "Water the  plants");
    EXPECT_EQ(fixture.saved->schedule, Schedule::monthly);
    EXPECT_EQ(fixture.saved->nextRun, kTuesdayMorning);
    EXPECT_EQ(fixture.cancelled, 0);
}

TEST(ScheduleSheetViewTest, CancelAndEscapeCallOnlyOnCancel) {
    SheetFixture fixture("Water the plants");
    fixture.sheet->cancelButton()->click();
    fixture.press(fixture.sheet->form()->requestField(), Qt::Key_Escape);
    EXPECT_EQ(fixture.cancelled, 2);
    EXPECT_FALSE(fixture.saved.has_value());
}

TEST(RoutineFormViewTest, APastNextRunIsShownUnchanged) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    const Date past = *Date::parseIso8601("2020-01-07T14:41:00Z");
    RoutineForm form("Water the plants", Schedule::daily, past, nullptr, kNewYork,
                     [] { return kEarlier; });
    EXPECT_EQ(form.nextRun(), past);
    EXPECT_EQ(form.summaryLabel()->text().toStdString(), "Every day at 9:41\u202FAM");
}

}  // namespace
}  // namespace tovin
