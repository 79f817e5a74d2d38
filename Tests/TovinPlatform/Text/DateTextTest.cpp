#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace tovin::text
