#include "TovinPlatform/Concurrency/DelayedExecutor.h"

#include "TovinPlatform/Concurrency/Channel.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Core/Error.h"

#include "Support/Deadline.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovin {
namespace {

using namespace std::chrono_literals;

// An executor on a hand-driven clock; closures report on `ran` when they run.
class DelayedExecutorTest : public ::testing::Test {
  protected:
    std::function<void()> report(std::string name) {
        return [this, name] { ran.send(name); };
    }
    std::string nextRun() { return ran.receive(deadline.token()).value(); }

    Deadline deadline;
    ManualClock clock;
    Channel<std::string> ran;
    std::optional<DelayedExecutor> executor{std::in_place, clock};
};

TEST_F(DelayedExecutorTest, RunsAClosureOnlyOnceItsTimeHasCome) {
    executor->schedule(5s, report("five"));
    executor->schedule(4s, report("four"));
    clock.waitForSleepers(1);

    clock.advance(4s);
    EXPECT_EQ(nextRun(), "four");
    clock.waitForSleepers(1);  // asleep again, waiting for the next due time
    EXPECT_EQ(ran.tryReceive(), std::nullopt);
    EXPECT_EQ(executor->pending(), 1u);

    clock.advance(1s);
    EXPECT_EQ(nextRun(), "five");
}

TEST_F(DelayedExecutorTest, AnEarlierClosureCutsTheSleepShort) {
    executor->schedule(10s, report("late"));
    clock.waitForSleepers(1);
    executor->schedule(1s, report("early"));
    clock.advance(1s);
    EXPECT_EQ(nextRun(), "early");
    EXPECT_EQ(executor->pending(), 1u);
}

TEST_F(DelayedExecutorTest, EqualTimesRunInSchedulingOrderAndNoDelayRunsAtOnce) {
    for (const char* name : {"a", "b", "c"}) {
        executor->schedule(2s, report(name));
    }
    executor->schedule(0s, report("now"));
    EXPECT_EQ(nextRun(), "now") << "no need to move the clock";
    executor->schedule(-1s, report("overdue"));
    EXPECT_EQ(nextRun(), "overdue");
    clock.advance(2s);
    EXPECT_EQ(nextRun(), "a");
    EXPECT_EQ(nextRun(), "b");
    EXPECT_EQ(nextRun(), "c");
}

TEST_F(DelayedExecutorTest, CancelKeepsAClosureFromRunning) {
    auto cancelled = executor->schedule(1s, report("cancelled"));
    auto kept = executor->schedule(2s, report("kept"));
    EXPECT_TRUE(cancelled.pending());
    EXPECT_TRUE(cancelled.cancel());
    EXPECT_FALSE(cancelled.cancel());
    EXPECT_FALSE(cancelled.pending());

    clock.advance(2s);
    EXPECT_EQ(nextRun(), "kept") << "the cancelled closure, due earlier, would have come first";
    EXPECT_FALSE(kept.cancel()) << "too late once it ran";
    EXPECT_FALSE(DelayedExecutor::Handle().cancel());
}

TEST_F(DelayedExecutorTest, DestructionDiscardsClosuresNotYetDue) {
    auto capture = std::make_shared<int>(0);
    auto handle = executor->schedule(1s, [capture] { ++*capture; });
    executor.reset();
    EXPECT_EQ(*capture, 0);
    EXPECT_EQ(capture.use_count(), 1) << "the discarded closure released what it held";
    EXPECT_FALSE(handle.cancel());
    EXPECT_FALSE(handle.pending());
}

TEST_F(DelayedExecutorTest, ClosuresMayScheduleAndAThrowingOneStopsNothing) {
    executor->schedule(1s, [this] {
        executor->schedule(0s, report("scheduled from a closure"));
        throw Error("a closure failed");
    });
    clock.advance(1s);
    EXPECT_EQ(nextRun(), "scheduled from a closure");
}

}  // namespace
}  // namespace tovin
