#include "TovinPlatform/Concurrency/SerialQueue.h"

#include "TovinPlatform/Core/Error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace tovin {
namespace {

TEST(SerialQueueTest, RunsOneAtATimeInSubmissionOrder) {
    SerialQueue queue;
    std::vector<int> order;  // touched only by the queue's closures
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    std::vector<std::future<void>> done;
    for (int i = 0; i < 200; ++i) {
        done.push_back(queue.submit([&, i] {
            if (++running > 1) {
                overlapped = true;
            }
            order.push_back(i);
            --running;
        }));
    }
    done.back().get();
    EXPECT_FALSE(overlapped);
    std::vector<int> expected(200);
    for (int i = 0; i < 200; ++i) {
        expected[i] = i;
    }
    EXPECT_EQ(order, expected);
}

TEST(SerialQueueTest, FutureCarriesTheResultOrTheClosuresError) {
    SerialQueue queue;
    auto answer = queue.submit([] { return 42; });
    auto failure = queue.submit([]() -> int { throw Error("journal write failed"); });
    EXPECT_EQ(answer.get(), 42);
    EXPECT_THROW(failure.get(), Error);
    EXPECT_EQ(queue.submit([] { return 1; }).get(), 1) << "the queue survives a throwing closure";
}

TEST(SerialQueueTest, DestructorRunsWhatWasSubmittedAndRefusesTheRest) {
    std::atomic<int> ran = 0;
    int accepted = 0;
    std::optional<std::future<void>> refused;
    auto queue = std::make_unique<SerialQueue>();
    SerialQueue* raw = queue.get();
    for (int i = 0; i < 50; ++i) {
        queue->submit([&] { ++ran; });
    }
    // Keeps submitting until the destructor has begun; a refused closure's future is broken at
    // once, while an accepted one cannot be done before this closure returns.
    queue->submit([&] {
        while (true) {
            auto next = raw->submit([&] { ++ran; });
            if (next.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                refused = std::move(next);
                return;
            }
            ++accepted;
            std::this_thread::yield();
        }
    });
    queue.reset();

    EXPECT_EQ(ran, 50 + accepted) << "everything accepted before the end ran";
    ASSERT_TRUE(refused);
    try {
        refused->get();
        FAIL() << "a closure submitted after destruction began must not run";
    } catch (const std::future_error& e) {
        EXPECT_EQ(e.code(), std::future_errc::broken_promise);
    }
}

}  // namespace
}  // namespace tovin
