#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TovinUI/ContextBreakdown.h"
#include "TovinUI/ContextRing.h"

namespace tovin {
namespace {

ContextUsage usageOf(std::int64_t conversation, std::optional<std::int64_t> limit) {
    ContextUsage usage;
    usage.conversation = conversation;
    usage.limit = limit;
    return usage;
}

TEST(ContextRingTest, RingAndBreakdownTexts) {
    ContextUsage unknown;
    unknown.instructions = 2000;
    unknown.tools = 4000;
    unknown.conversation = 6000;
    struct Case {
        ContextUsage usage;
        double fraction;
        AdaptiveColor color;
        const char* ring;
        std::optional<std::string> percent;
        const char* total;
    };
    for (const Case& c : {
             Case{unknown, 0, Palette::secondaryText(), "Conversation length: 0% full",
                  std::nullopt, "12K tokens"},
             Case{usageOf(150000, 200000), 0.75, Palette::secondaryText(),
                  "Conversation length: 75% full", "75% full", "~150K of 200K tokens"},
             Case{usageOf(160000, 200000), 0.8, Palette::secondaryText(),
                  "Conversation length: 80% full", "80% full", "~160K of 200K tokens"},
             Case{usageOf(170000, 200000), 0.85, Palette::needsYou(),
                  "Conversation length: 85% full", "85% full", "~170K of 200K tokens"},
             Case{usageOf(190000, 200000), 0.95, Palette::needsYou(),
                  "Conversation length: 95% full", "95% full", "~190K of 200K tokens"},
             Case{usageOf(192000, 200000), 0.96, Palette::failed(), "Conversation length: 96% full",
                  "96% full", "~192K of 200K tokens"},
             // Over the limit, and a limit of 0, are full.
             Case{usageOf(250000, 200000), 1, Palette::failed(), "Conversation length: 100% full",
                  "100% full", "~250K of 200K tokens"},
             Case{usageOf(500, 0), 1, Palette::failed(), "Conversation length: 100% full",
                  "100% full", "~500 of 0 tokens"},
             // The short counts of the total.
             Case{usageOf(999, 200000), 0.004995, Palette::secondaryText(),
                  "Conversation length: 0% full", "0% full", "~999 of 200K tokens"},
             Case{usageOf(1500, 200000), 0.0075, Palette::secondaryText(),
                  "Conversation length: 1% full", "1% full", "~1.5K of 200K tokens"},
             Case{usageOf(10500, 200000), 0.0525, Palette::secondaryText(),
                  "Conversation length: 5% full", "5% full", "~11K of 200K tokens"},
         }) {
        SCOPED_TRACE(c.total);
        const double f = ContextRing::fraction(c.usage);
        EXPECT_DOUBLE_EQ(f, c.fraction);
        EXPECT_EQ(ContextRing::color(f), c.color);
        EXPECT_DOUBLE_EQ(ContextRing::arc(f), std::max(c.fraction, 0.02));
        EXPECT_EQ(ContextRing::ringText(c.usage), c.ring);
        EXPECT_EQ(ContextBreakdown::percentText(c.usage), c.percent);
        EXPECT_EQ(ContextBreakdown::total(c.usage), c.total);
    }
}

TEST(ContextRingTest, BarSegments) {
    // Unknown limit: the segments span the bar in proportion, 1 point apart.
    ContextUsage unknown;
    unknown.instructions = 2000;
    unknown.tools = 4000;
    unknown.conversation = 6000;
    using Part = ContextUsage::Part;
    using Segment = ContextBreakdown::Segment;
    EXPECT_EQ(
        ContextBreakdown::segments(unknown, 300),
        (std::vector<Segment>{
            {Part::instructions, 0, 50}, {Part::tools, 51, 100}, {Part::conversation, 152, 150}}));

    // A tiny part still gets 2 points; a part of 0 gets none and leaves a single gap.
    ContextUsage tiny;
    tiny.instructions = 3;
    tiny.conversation = 100000;
    tiny.limit = 200000;
    EXPECT_EQ(ContextBreakdown::segments(tiny, 300),
              (std::vector<Segment>{{Part::instructions, 0, 2}, {Part::conversation, 3, 150}}));

    // Over the limit the segments run past the bar, where it cuts them off.
    ContextUsage over = usageOf(250000, 200000);
    over.memory = 50000;
    const auto overflow = ContextBreakdown::segments(over, 300);
    ASSERT_EQ(overflow.size(), 2u);
    EXPECT_GT(overflow.back().x + overflow.back().width, 300);

    // Nothing used: only the track.
    EXPECT_TRUE(ContextBreakdown::segments(ContextUsage{}, 300).empty());
}

TEST(ContextRingTest, PartsInOrderWithChartColoursAndLabels) {
    const char* labels[] = {"Instructions",         "Skills",
                            "Tovin\u2019s tools",   "Connected apps",
                            "What Tovin remembers", "This conversation"};
    ContextUsage usage;
    usage.skills = 1500;
    for (std::size_t i = 0; i < ContextUsage::allParts.size(); ++i) {
        const ContextUsage::Part part = ContextUsage::allParts[i];
        EXPECT_EQ(ContextBreakdown::label(part), labels[i]);
        EXPECT_EQ(ContextBreakdown::color(part), Palette::chart()[i]);
    }
    EXPECT_EQ(ContextBreakdown::countText(usage, ContextUsage::Part::skills), "1.5K tokens");
    EXPECT_EQ(ContextBreakdown::countText(usage, ContextUsage::Part::apps), "0 tokens");
}

}  // namespace
}  // namespace tovin
