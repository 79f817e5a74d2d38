#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "Support/Deadline.h"
#include "TovinPlatform/Concurrency/Channel.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"

namespace tovin::test {

// The main thread as a queue the test reads from: whatever any thread posts (delays ignored) waits
// until the test runs it, on the test's own thread.
class QueueExecutor final : public MainExecutor {
  public:
    void post(Closure closure) override { queue.send(std::move(closure)); }
    Delayed postAfter(Clock::Duration, Closure closure) override {
        queue.send(std::move(closure));
        return {};
    }
    // Runs posted closures until `done` holds; fails the test when none comes in time.
    void runUntil(const std::function<bool()>& done) {
        const Deadline deadline;
        while (!done()) {
            auto closure = queue.receive(deadline.token());
            ASSERT_TRUE(closure);
            (*closure)();
        }
    }

    Channel<Closure> queue;
};

}  // namespace tovin::test
