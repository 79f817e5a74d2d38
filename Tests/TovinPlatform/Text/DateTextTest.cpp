#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "TovinPlatform/Text/DateText.h"

namespace tovin::text {
namespace {

const Date kNow = *Date::parseIso8601("2025-03-05T08:41:00Z");

TEST(DateTextTest, RelativeFormsUseTheLargestWholeUnitAndNamedWords) {
    const DateText dates("en_US", "Europe/Rome");
    const std::vector<std::pair<double, std::string>> table{
        {0, "now"},
        {-30, "30 seconds ago"},
        {-5 * 60, "5 minutes ago"},
        {-23 * 3600, "23 hours ago"},
        {-26 * 3600, "yesterday"},
        {-3 * 86400, "3 days ago"},
        {-8 * 86400, "last week"},
        {-40 * 86400, "last month"},
        {-3 * 366 * 86400, "3 years ago"},
        {2 * 3600, "in 2 hours"},
        {86400, "tomorrow"},
    };
    for (const auto& [offset, text] : table) {
        EXPECT_EQ(dates.relative(kNow.adding(offset), kNow), text) << offset;
    }
}

TEST(DateTextTest, AbbreviatedDateAndShortTime) {
    const DateText dates("en_US", "Europe/Rome");
    // ICU puts a narrow no-break space before the day period.
    EXPECT_EQ(dates.abbreviatedDateAndTime(kNow), "Mar 5, 2025, 9:41\u202FAM");
}

TEST(DateTextTest, TimeWithSecondsAndNumericDateFollowTheLocale) {
    const DateText us("en_US", "Europe/Rome");
    EXPECT_EQ(us.numericDate(kNow), "3/5/2025");
    EXPECT_TRUE(us.mediumTime(kNow).starts_with("9:41:")) << us.mediumTime(kNow);
    const DateText italian("it_IT", "Europe/Rome");
    EXPECT_EQ(italian.numericDate(kNow), "5/3/2025");
    EXPECT_TRUE(italian.mediumTime(kNow).starts_with("09:41:")) << italian.mediumTime(kNow);
}

// One DateText keeps the formats it made: each length answers with its own, for every date, and
// copies used on several threads at once answer as one used alone.
// Every kept format (the time lengths and the skeletons' patterns) answers for the date it is
// given, whatever it answered before and from whichever thread.
std::string keptFormatsOf(const DateText& dates, Date date) {
    return dates.shortTime(date) + "|" + dates.mediumTime(date) + "|" + dates.weekday(date) + "|" +
           dates.shortWeekday(date) + "|" + dates.dayAndShortMonth(date) + "|" +
           dates.numericDate(date);
}

TEST(DateTextTest, KeptFormatsAnswerEachDateAndFromAnyThread) {
    const DateText dates("en_US", "Europe/Rome");
    std::vector<Date> times;
    std::vector<std::string> expected;
    for (int hours = 0; hours < 24 * 9; hours += 29) {
        times.push_back(kNow.adding(hours * 3600.0));
        expected.push_back(keptFormatsOf(DateText("en_US", "Europe/Rome"), times.back()));
    }
    EXPECT_EQ(keptFormatsOf(dates, kNow),
              "9:41\u202FAM|9:41:00\u202FAM|Wednesday|Wed|Mar 5|3/5/2025");
    EXPECT_EQ(keptFormatsOf(dates, kNow.adding(86400.0)),
              "9:41\u202FAM|9:41:00\u202FAM|Thursday|Thu|Mar 6|3/6/2025");
    std::vector<std::vector<std::string>> answers(4);
    std::vector<std::thread> threads;
    for (std::vector<std::string>& answer : answers) {
        threads.emplace_back([copy = dates, &times, &answer] {
            for (int round = 0; round < 20; ++round) {
                answer.clear();
                for (const Date time : times) {
                    answer.push_back(keptFormatsOf(copy, time));
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::vector<std::string>& answer : answers) {
        EXPECT_EQ(answer, expected);
    }
}

}  // namespace
}  // namespace tovin::text
