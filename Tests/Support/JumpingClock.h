#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "TovinPlatform/Concurrency/Clock.h"

namespace tovin::test {

// Time that jumps to each sleeper's deadline at once, so that waits of seconds pass instantly
// while the code under test still sees time move by exactly what it slept.
class JumpingClock final : public Clock {
  public:
    TimePoint now() const override { return TimePoint{} + std::chrono::nanoseconds(now_.load()); }
    bool sleepUntil(TimePoint deadline, std::stop_token stop) override {
        if (stop.stop_requested()) {
            return false;
        }
        std::int64_t target = std::chrono::nanoseconds(deadline.time_since_epoch()).count();
        std::int64_t current = now_.load();
        while (current < target && !now_.compare_exchange_weak(current, target)) {
        }
        return true;
    }

  private:
    std::atomic<std::int64_t> now_{std::chrono::nanoseconds(std::chrono::hours(24)).count()};
};

}  // namespace tovin::test
