#include <gtest/gtest.h>

#include "TovinCore/Engine/SlowAssistant.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;

// The sentence the task ends with and the step's detail say how far the assistant got: the
// speed it wrote at, that it was still reading, or only the limit when nothing was counted.
TEST(SlowAssistantTest, SaysHowFastTheAssistantWentWithinItsLimit) {
    const SlowAssistant wrote(172, 1228.6, 20min);
    EXPECT_EQ(wrote.message(),
              "The assistant on this computer is slower than this task needs: it wrote 0.14 "
              "tokens a second and didn\u2019t finish its reply in 20 minutes. Try again when the "
              "computer is less busy, or choose a smaller assistant in Settings \u203a Assistant.");
    EXPECT_EQ(wrote.detail(), "0.14 tokens a second (172 in 20 minutes).");
    EXPECT_NEAR(*wrote.tokensPerSecond(), 0.14, 0.001);

    const SlowAssistant reading(0, 0, 20min);
    EXPECT_NE(reading.message().find(": it was still reading the task after 20 minutes. Try "),
              std::string::npos)
        << reading.message();
    EXPECT_EQ(reading.detail(), "It was still reading the task after 20 minutes.");
    EXPECT_EQ(reading.tokensPerSecond(), std::nullopt);

    const SlowAssistant uncounted(std::nullopt, 0, 90s);
    EXPECT_NE(uncounted.message().find(": it didn\u2019t finish its reply in 90 seconds. "),
              std::string::npos)
        << uncounted.message();
    EXPECT_EQ(uncounted.detail(), "It didn\u2019t finish its reply in 90 seconds.");
}

TEST(SlowAssistantTest, RatesAndLimitsReadAsAPersonWritesThem) {
    for (const auto& [perSecond, text] :
         std::vector<std::pair<double, std::string>>{{0.004, "0.004"},
                                                     {0.14, "0.14"},
                                                     {0.5, "0.50"},
                                                     {1.25, "1.2"},
                                                     {0.999, "1.0"},
                                                     {9.96, "10"},
                                                     {36.4, "36"},
                                                     {1204.0, "1204"}}) {
        EXPECT_EQ(SlowAssistant::rate(perSecond), text) << perSecond;
    }
    for (const auto& [limit, text] :
         std::vector<std::pair<std::chrono::milliseconds, std::string>>{{20min, "20 minutes"},
                                                                        {1min, "1 minute"},
                                                                        {90s, "90 seconds"},
                                                                        {1s, "1 second"},
                                                                        {2500ms, "2.5 seconds"}}) {
        EXPECT_EQ(SlowAssistant::duration(limit), text) << limit.count();
    }
}

}  // namespace
}  // namespace tovin
