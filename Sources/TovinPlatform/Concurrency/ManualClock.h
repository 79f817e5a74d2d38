#pragma once

#include "TovinPlatform/Concurrency/Clock.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>

namespace tovin {

// A clock for tests: time stands still until the test moves it with `advance` or `set`, which
// wakes every sleeper whose deadline has come. Sleepers are counted, so a test can wait until the
// code under test has really gone to sleep before it moves time (no sleeping in the test itself).
//
// Threads: every member may be called from any thread. Destroy it only after every sleeper left.
class ManualClock final : public Clock {
  public:
    // Starts at `start`; the default is an arbitrary fixed point, well away from the epoch.
    explicit ManualClock(TimePoint start = TimePoint{} + std::chrono::hours(24));

    TimePoint now() const override;
    bool sleepUntil(TimePoint deadline, std::stop_token stop) override;

    // Moves time forward by `duration` (a negative duration is ignored: steady time never goes
    // back).
    void advance(Duration duration);
    // Moves time to `time`, when that is later than now.
    void set(TimePoint time);

    // Threads blocked in `sleepUntil` whose deadline is still ahead: one that the last move of time
    // woke no longer counts, even before it has left.
    std::size_t sleepers() const;
    // Blocks until at least `count` threads are blocked in `sleepUntil`.
    void waitForSleepers(std::size_t count) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    TimePoint now_;
    std::multiset<TimePoint> deadlines_;

    std::size_t waiting() const;
};

}  // namespace tovin
