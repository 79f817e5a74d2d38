#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TovinInfer/Local/ReadingWatch.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Http/HttpClient.h"

namespace tovin {
namespace {

using Json = nlohmann::json;

class ReadingWatchTest : public ::testing::Test {
  protected:
    void SetUp() override { ReadingWatch::setReadRate(std::nullopt); }
    void TearDown() override { ReadingWatch::setReadRate(std::nullopt); }

    static Json prefill(std::int64_t prompt, std::int64_t cached = 0) {
        return Json{{"status", "running"},
                    {"request_id", "r1"},
                    {"phase", "prefill"},
                    {"prompt_tokens", prompt},
                    {"cached_tokens", cached}};
    }
    static Json generation(std::int64_t tokens) {
        return Json{{"status", "running"}, {"phase", "generation"}, {"completion_tokens", tokens}};
    }

    ManualClock clock;
    ReadingWatch watch{"http://127.0.0.1:1", std::string("key"), std::make_shared<HttpClient>(),
                       clock};
};

TEST_F(ReadingWatchTest, ShortPromptsGetNoReadingLine) {
    EXPECT_EQ(watch.update(prefill(2000, 501)), std::nullopt);
    EXPECT_EQ(watch.update(prefill(2000, 500)), "Reading 1.5K tokens");
}

TEST_F(ReadingWatchTest, WithoutARateThePromptSizeIsShownOnce) {
    EXPECT_EQ(watch.update(prefill(12000)), "Reading 12K tokens");
    clock.advance(std::chrono::seconds(3));
    EXPECT_EQ(watch.update(prefill(12000)), std::nullopt);
}

TEST_F(ReadingWatchTest, WithALearnedRateTheShareReadRisesToNinetyPercent) {
    ReadingWatch::setReadRate(1000);
    std::vector<std::string> lines;
    for (int second = 0; second <= 12; ++second) {
        if (auto line = watch.update(prefill(10000))) {
            lines.push_back(*line);
        }
        clock.advance(std::chrono::seconds(1));
    }
    std::vector<std::string> expected;
    for (int percent = 0; percent <= 90; percent += 10) {
        expected.push_back("Reading 10K tokens \u00B7 " + std::to_string(percent) + "%");
    }
    EXPECT_EQ(lines, expected);
}

TEST_F(ReadingWatchTest, TheRateIsLearnedOnlyFromLongPromptsAndRealWaits) {
    watch.update(prefill(3000));
    watch.finished(0.2);
    EXPECT_EQ(ReadingWatch::readRate(), std::nullopt);
    watch.finished(1.5);
    EXPECT_EQ(ReadingWatch::readRate(), 2000);
    watch.update(prefill(1499));
    watch.finished(10);
    EXPECT_EQ(ReadingWatch::readRate(), 2000);
}

TEST_F(ReadingWatchTest, WritingLinesComeEveryFiftyTokensButNotRightAfterShownText) {
    std::vector<std::pair<std::int64_t, std::optional<std::string>>> steps{
        {49, std::nullopt},  {50, "Writing \u00B7 50 tokens"},
        {99, std::nullopt},  {100, "Writing \u00B7 100 tokens"},
        {149, std::nullopt}, {150, "Writing \u00B7 150 tokens"},
    };
    for (const auto& [tokens, expected] : steps) {
        EXPECT_EQ(watch.update(generation(tokens)), expected) << tokens;
    }
    watch.showed();
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(watch.update(generation(200)), std::nullopt);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(watch.update(generation(200)), "Writing \u00B7 200 tokens");
}

TEST_F(ReadingWatchTest, OtherPhasesGiveNoLine) {
    EXPECT_EQ(watch.update(Json{{"status", "running"}, {"prompt_tokens", 9000}}), std::nullopt);
    EXPECT_EQ(watch.update(Json{{"phase", "queued"}, {"prompt_tokens", 9000}}), std::nullopt);
}

}  // namespace
}  // namespace tovin
