#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Support/LoopbackServer.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinInfer/Local/ReadingWatch.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Http/HttpClient.h"

namespace tovin {
namespace {

using test::LoopbackReply;
using test::LoopbackServer;

TEST(ReadingWatchServer, PollsTheStatusAndCancelsTheRunningRequest) {
    ReadingWatch::setReadRate(std::nullopt);
    LoopbackServer server;
    server.reply("GET", "/v1/status",
                 LoopbackReply::json(R"({"requests":[{"status":"waiting","request_id":"a"},
                     {"status":"running","request_id":"r 7","phase":"prefill",
                      "prompt_tokens":12000,"cached_tokens":0}]})"));
    server.reply("POST", "/v1/requests/r 7/cancel", LoopbackReply::json("{}"));
    ManualClock clock;
    ReadingWatch watch(server.url("/"), std::string("k3y"), std::make_shared<HttpClient>(), clock);

    watch.cancel();  // no request known yet: nothing is sent
    EXPECT_EQ(server.requestCount(), 0u);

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
        for (int i = 0; i < 500 && server.requestsFor("/v1/status").size() < poll; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    clock.waitForSleepers(1);
    stop.request_stop();
    polling.join();
    EXPECT_EQ(chunks, std::vector<std::string>{Streaming::status("Reading 12K tokens")});
    const auto polls = server.requestsFor("/v1/status");
    ASSERT_EQ(polls.size(), 3u);
    EXPECT_EQ(polls[0].headers.value("Authorization"), "Bearer k3y");

    watch.cancel();
    ASSERT_EQ(server.requestsFor("/v1/requests/r 7/cancel").size() +
                  server.requestsFor("/v1/requests/r%207/cancel").size(),
              1u);
}

}  // namespace
}  // namespace tovin
