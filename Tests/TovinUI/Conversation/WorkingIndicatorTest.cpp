#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "TovinUI/Conversation/Shimmer.h"
#include "TovinUI/Conversation/WorkingIndicator.h"

namespace tovin {
namespace {

const Date kStart = *Date::parseIso8601("2030-06-04T13:41:00Z");

TEST(WorkingLineTest, ElapsedTime) {
    const std::pair<double, std::string> cases[] = {
        {0, "0 s"},
        {0.9, "0 s"},
        {45, "45 s"},
        {59.9, "59 s"},
        {60, "1 min 0 s"},
        {125, "2 min 5 s"},
        {3660, "61 min 0 s"},
        {3725, "62 min 5 s"},
        {-5, "0 s"},
        {-0.5, "0 s"},
        {1e300, "16666666666666 min 40 s"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(WorkingIndicator::elapsedText(kStart, kStart.adding(seconds)), text) << seconds;
    }
}

TEST(WorkingLineTest, StatusLineAndWhatIsReadOut) {
    const Date now = kStart.adding(75);
    EXPECT_EQ(WorkingIndicator::line("Reading the page", "Local assistant", kStart, now),
              "Reading the page \u00B7 Local assistant \u00B7 1 min 15 s");
    EXPECT_EQ(WorkingIndicator::accessibilityLabel("Local assistant", "Reading the page"),
              "Tovin is working, with Local assistant, Reading the page");
    EXPECT_EQ(WorkingIndicator::line(std::nullopt, std::nullopt, std::nullopt, now), "");
    EXPECT_EQ(WorkingIndicator::line("", "", kStart, now), "1 min 15 s");
    EXPECT_EQ(WorkingIndicator::line("Reading the page", "", std::nullopt, now),
              "Reading the page");
    EXPECT_EQ(WorkingIndicator::line(std::nullopt, "Local assistant", kStart, now),
              "Local assistant \u00B7 1 min 15 s");
    EXPECT_EQ(WorkingIndicator::accessibilityLabel(std::nullopt, std::nullopt), "Tovin is working");
    EXPECT_EQ(WorkingIndicator::headline(std::nullopt), "Tovin is working");
    EXPECT_EQ(WorkingIndicator::headline("Opening the menu"), "Opening the menu");
    EXPECT_FALSE(WorkingIndicator::hasThinking(std::nullopt));
    EXPECT_FALSE(WorkingIndicator::hasThinking(""));
    EXPECT_TRUE(WorkingIndicator::hasThinking("h"));
}

TEST(ShimmerRulesTest, BandWidthAndTravel) {
    struct Case {
        double width;
        double band;
    };
    for (const Case c : {Case{100, 40}, Case{200, 70}, Case{0, 40}}) {
        SCOPED_TRACE(c.width);
        EXPECT_DOUBLE_EQ(Shimmer::bandWidth(c.width), c.band);
        EXPECT_DOUBLE_EQ(Shimmer::bandOffset(0, c.width), -c.band);
        EXPECT_DOUBLE_EQ(Shimmer::bandOffset(1, c.width), c.width);
        EXPECT_DOUBLE_EQ(Shimmer::bandOffset(0.5, c.width), (c.width - c.band) / 2);
    }
    using std::chrono::milliseconds;
    EXPECT_DOUBLE_EQ(Shimmer::phaseAt(milliseconds(0)), 0);
    EXPECT_DOUBLE_EQ(Shimmer::phaseAt(milliseconds(900)), 0.5);
    EXPECT_NEAR(Shimmer::phaseAt(milliseconds(1800 + 450)), 0.25, 1e-9);
}

}  // namespace
}  // namespace tovin
