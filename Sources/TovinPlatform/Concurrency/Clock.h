#pragma once

#include <chrono>
#include <stop_token>

namespace tovin {

// Steady time, injected into everything that waits or keeps time, so that its tests can drive
// time by hand (ManualClock) instead of sleeping. Production code passes SystemClock::shared().
//
// Threads: implementations are safe to use from any number of threads at once.
class Clock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;

    virtual TimePoint now() const = 0;

    // Blocks until `deadline` has come or `stop` is stopped. Returns true when the deadline came
    // (at once when it already has), false when the stop came first.
    virtual bool sleepUntil(TimePoint deadline, std::stop_token stop) = 0;

    bool sleepFor(Duration duration, std::stop_token stop) {
        return sleepUntil(now() + duration, std::move(stop));
    }
};

}  // namespace tovin
