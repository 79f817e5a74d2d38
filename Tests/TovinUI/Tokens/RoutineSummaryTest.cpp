#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "TovinPlatform/Core/Error.h"
#include "TovinPlatform/Text/DateText.h"
#include "TovinUI/RoutineForm.h"

namespace tovin {
namespace {

Date summaryDate(const char* iso) {
    return *Date::parseIso8601(iso);
}

TEST(RoutineSummaryTest, DescribesWhenTheRoutineRuns) {
    const text::DateText dates("en_US", "America/New_York");
    // ICU writes the narrow no-break space of the locale's time style before AM.
    struct Case {
        Schedule schedule;
        const char* nextRun;
        const char* summary;
    };
    for (const Case& c : {
             // 9:41 in New York on a Tuesday, and on other dates.
             Case{Schedule::daily, "2024-06-04T13:41:00Z", "Every day at 9:41\u202FAM"},
             Case{Schedule::daily, "2025-01-15T14:41:00Z", "Every day at 9:41\u202FAM"},
             Case{Schedule::weekly, "2024-06-04T13:41:00Z", "Every Tuesday at 9:41\u202FAM"},
             Case{Schedule::weekly, "2024-06-05T13:41:00Z", "Every Wednesday at 9:41\u202FAM"},
             // 31 stays 31; the scheduler moves shorter months to their last day.
             Case{Schedule::monthly, "2024-05-31T22:05:00Z",
                  "Every month on day 31 at 6:05\u202FPM"},
             // Late evening in New York is already the next day in UTC.
             Case{Schedule::monthly, "2024-07-01T02:30:00Z",
                  "Every month on day 30 at 10:30\u202FPM"},
         }) {
        EXPECT_EQ(RoutineForm::summary(c.schedule, summaryDate(c.nextRun), dates), c.summary)
            << c.nextRun;
    }
}

TEST(RoutineSummaryTest, TheNextRunIsShownToTheMinute) {
    const std::pair<std::string, std::string> cases[] = {
        {"d MMM yyyy HH:mm:ss", "d MMM yyyy HH:mm"},
        {"M/d/yy h:mm AP", "M/d/yy h:mm AP"},
        {"dd.MM.yy HH:mm:ss.zzz", "dd.MM.yy HH:mm"},
        {"yyyy-MM-dd H:mm:s 'Uhr'", "yyyy-MM-dd H:mm 'Uhr'"},
        {"'s' HH:mm:ss", "'s' HH:mm"},
    };
    for (const auto& [locale, shown] : cases) {
        EXPECT_EQ(RoutineForm::minutesFormat(locale), shown) << locale;
    }
}

TEST(RoutineSummaryTest, TheDateFieldUsesTheSummarysClock) {
    // The schedule sheet shows the next run in its date field and again in the summary under it:
    // both in the person's locale, with one clock. 19:41 in UTC, read through each.
    const Date evening = summaryDate("2024-06-04T19:41:00Z");
    const QDateTime field = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(evening.unixSeconds() * 1000.0), QTimeZone::utc());
    for (const char* locale : {"en_US", "en_GB", "de_DE", "it_IT", "en_AU", "ko_KR", "fr_CA"}) {
        const text::DateText dates(locale, "UTC");
        const std::string format =
            RoutineForm::minutesFormat(RoutineForm::qtDisplayFormat(dates.shortDateTimePattern()));
        const std::string shown = field.toString(QString::fromStdString(format)).toStdString();
        const std::string summary = RoutineForm::summary(Schedule::daily, evening, dates);
        EXPECT_EQ(shown.find("19") != std::string::npos, summary.find("19") != std::string::npos)
            << locale << ": the field shows " << shown << ", the summary " << summary;
        EXPECT_NE(shown.find("41"), std::string::npos) << locale;
    }
}

TEST(RoutineSummaryTest, IcuPatternsInQtsLetters) {
    const std::pair<std::string, std::string> cases[] = {
        {"M/d/yy, h:mm a", "M/d/yy, h:mm AP"},
        {"dd.MM.yy, HH:mm", "dd.MM.yy, HH:mm"},
        {"EEE d MMM, h:mm B", "ddd d MMM, h:mm AP"},
        {"EEEE d LLLL", "dddd d MMMM"},
        {"d 'de' MMMM, k:mm", "d 'de' MMMM, H:mm"},
        {"'o''clock' K:mm a", "'o''clock' h:mm AP"},
        {"HH:mm z", "HH:mm "},
    };
    for (const auto& [icu, qt] : cases) {
        EXPECT_EQ(RoutineForm::qtDisplayFormat(icu), qt) << icu;
    }
}

TEST(DateTextTest, WritesWeekdaysAndDaysInTheLocale) {
    const text::DateText dates("en_US", "UTC");
    const Date tuesday = summaryDate("2024-06-04T08:00:00Z");
    EXPECT_EQ(dates.shortWeekday(tuesday), "Tue");
    EXPECT_EQ(dates.dayAndShortMonth(tuesday), "Jun 4");
    EXPECT_EQ(text::DateText("it_IT", "UTC").weekday(tuesday), "martedì");
    EXPECT_THROW(text::DateText("en_US", "Mars/Olympus"), Error);
}

TEST(ScheduleSheetTest, SavesTheRequestTrimmedAndNothingWhenBlank) {
    EXPECT_EQ(ScheduleSheet::savableRequest(" \n\t \u2028"), std::nullopt);
    EXPECT_EQ(ScheduleSheet::savableRequest(""), std::nullopt);
    EXPECT_EQ(ScheduleSheet::savableRequest("  Water the  plants\n"), "Water the  plants");
}

}  // namespace
}  // namespace tovin
