#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/LoopbackServer.h"
#include "Support/RecordedTrace.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinInfer/Local/ReadingWatch.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

using test::LoopbackReply;
using test::LoopbackServer;

TEST(ReadingWatchServer, PollsTheEnginesSlotsAndRecordsACancel) {
    test::RecordedTrace trace;
    LoopbackServer server;
    // llama-server's "/slots" while its second slot writes a reply.
    server.reply("GET", "/slots", LoopbackReply::json(R"([{"id":0,"is_processing":false},
                     {"id":1,"is_processing":true,"id_task":7,"n_prompt_tokens":12120,
                      "n_prompt_tokens_cache":2000,"next_token":[{"n_decoded":120}]}])"));
    ManualClock clock;
    ReadingWatch watch(server.url("/"), std::string("k3y"), std::make_shared<HttpClient>(), clock);

    watch.cancel();  // no request known yet: nothing to record
    EXPECT_TRUE(trace.events("llama.cancel").empty());

    std::mutex lock;
    std::vector<std::string> chunks;
    std::stop_source stop;
    std::thread polling([&] {
        watch.run(
            [&](const std::string& chunk) {
                std::lock_guard guard(lock);
                chunks.push_back(chunk);
            },
            stop.get_token());
    });
    for (std::size_t poll = 1; poll <= 3; ++poll) {
        clock.waitForSleepers(1);
        clock.advance(std::chrono::milliseconds(500));
        // The next sleep begins only after this poll was answered and read.
        for (int i = 0; i < 500 && server.requestsFor("/slots").size() < poll; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    clock.waitForSleepers(1);
    stop.request_stop();
    polling.join();
    EXPECT_EQ(chunks, std::vector<std::string>{Streaming::status("Writing \u00b7 120 tokens")});
    const auto polls = server.requestsFor("/slots");
    ASSERT_EQ(polls.size(), 3u);
    EXPECT_EQ(polls[0].headers.value("Authorization"), "Bearer k3y");
    const auto read = trace.events("llama.read");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]["prompt"], 12000);
    EXPECT_EQ(read[0]["cached"], 2000);

    watch.cancel();
    const auto cancelled = trace.events("llama.cancel");
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0]["request"], "7");
}

TEST(ReadingWatchServer, OnlyABusySlotIsARunningRequest) {
    const auto parsed = [](const char* text) { return ReadingWatch::request(parseJson(text)); };
    EXPECT_EQ(parsed("[]"), std::nullopt);
    EXPECT_EQ(parsed(R"([{"id":0,"is_processing":false,"id_task":3}])"), std::nullopt);
    EXPECT_EQ(parsed(R"({"slots":[]})"), std::nullopt);
    EXPECT_EQ(parsed(R"([1,{"is_processing":true}])"), std::nullopt);
    // Reading the prompt: no phase the watch shows (the stream itself says how far it is).
    EXPECT_EQ(parsed(R"([{"is_processing":true,"id_task":4,"n_prompt_tokens":900}])"),
              parseJson(R"({"status":"running","request_id":"4","prompt_tokens":900,
                             "cached_tokens":0,"completion_tokens":0})"));
}

}  // namespace
}  // namespace tovin
