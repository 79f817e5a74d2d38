#include "TovinPlatform/Concurrency/SingleFlight.h"

#include "TovinPlatform/Concurrency/OneShot.h"

#include "Support/Deadline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tovin {
namespace {

using namespace std::chrono_literals;

// A computation the test lets finish when it chooses.
struct Held {
    std::pair<OneShot<int>, OneShot<int>::Resumer> shot = OneShot<int>::make();
    int wait() { return shot.first.wait(); }
    void finish(int value) { shot.second.resume(value); }
};

// Blocks until `ready()` holds; what it waits for is always about to happen on another thread.
template <class Pred>
void awaitThat(Pred ready) {
    Deadline deadline;
    while (!ready()) {
        ASSERT_FALSE(deadline.token().stop_requested()) << "never happened";
        std::this_thread::yield();
    }
}

TEST(SingleFlightTest, ConcurrentCallersShareOneComputation) {
    SingleFlight<std::string, int> flights;
    std::atomic<int> computations = 0;
    Held held;
    auto compute = [&] {
        ++computations;
        return held.wait();
    };
    auto leader = std::async(std::launch::async, [&] { return flights.run("model", compute); });
    std::vector<std::future<int>> followers;
    awaitThat([&] { return flights.inFlight() == 1; });
    for (int i = 0; i < 3; ++i) {
        followers.push_back(
            std::async(std::launch::async, [&] { return flights.run("model", compute); }));
    }
    awaitThat([&] { return flights.waiting("model") == 3; });
    EXPECT_EQ(flights.run("other", [] { return 9; }), 9) << "other keys do not wait";

    held.finish(7);
    EXPECT_EQ(leader.get(), 7);
    for (auto& follower : followers) {
        EXPECT_EQ(follower.get(), 7);
    }
    EXPECT_EQ(computations, 1);
    EXPECT_EQ(flights.inFlight(), 0u);

    EXPECT_EQ(flights.run("model", [] { return 8; }), 8) << "a finished computation is not kept";
}

TEST(SingleFlightTest, EveryCallerGetsTheComputationsError) {
    SingleFlight<int, int> flights;
    Held held;
    auto leader = std::async(std::launch::async, [&] {
        return flights.run(1, [&]() -> int {
            held.wait();
            throw Error("the catalogue could not be read");
        });
    });
    awaitThat([&] { return flights.inFlight() == 1; });
    auto follower =
        std::async(std::launch::async, [&] { return flights.run(1, [] { return 0; }); });
    awaitThat([&] { return flights.waiting(1) == 1; });
    held.finish(0);
    EXPECT_THROW(leader.get(), Error);
    EXPECT_THROW(follower.get(), Error);
}

TEST(SingleFlightTest, AStoppedWaiterLeavesAndTheComputationGoesOn) {
    SingleFlight<int, int> flights;
    Held held;
    auto leader =
        std::async(std::launch::async, [&] { return flights.run(1, [&] { return held.wait(); }); });
    awaitThat([&] { return flights.inFlight() == 1; });
    std::stop_source stop;
    auto quitter = std::async(std::launch::async, [&] {
        return flights.run(
            1, [] { return 0; }, stop.get_token());
    });
    awaitThat([&] { return flights.waiting(1) == 1; });
    stop.request_stop();
    EXPECT_THROW(quitter.get(), Cancelled);
    held.finish(3);
    EXPECT_EQ(leader.get(), 3);
}

TEST(SingleFlightTest, WaitersDoNotInheritTheComputingCallersStop) {
    SingleFlight<int, int> flights;
    Held held;
    auto leader = std::async(std::launch::async, [&] {
        return flights.run(1, [&]() -> int {
            held.wait();
            throw Cancelled();  // as when the computing caller's own task is stopped
        });
    });
    awaitThat([&] { return flights.inFlight() == 1; });
    auto waiter = std::async(std::launch::async, [&] { return flights.run(1, [] { return 5; }); });
    awaitThat([&] { return flights.waiting(1) == 1; });
    held.finish(0);
    EXPECT_THROW(leader.get(), Cancelled);
    EXPECT_EQ(waiter.get(), 5) << "the waiter computed afresh";
}

}  // namespace
}  // namespace tovin
