#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "TovinPlatform/Concurrency/Clock.h"

namespace tovin::test {

// Time that jumps over every pause, remembers how long each was, and may run a step during a
// given pause (to change the world while the code under test waits). Any thread.
class PauseRecordingClock final : public Clock {
  public:
    TimePoint now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    bool sleepUntil(TimePoint deadline, std::stop_token stop) override {
        if (stop.stop_requested()) {
            return false;
        }
        std::function<void()> step;
        {
            std::lock_guard lock(mutex_);
            pauses_.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now_));
            now_ = std::max(now_, deadline);
            if (onPause_ && pauses_.size() == stepAt_) {
                step = onPause_;
            }
        }
        if (step) {
            step();
        }
        return true;
    }
    std::vector<std::chrono::milliseconds> pauses() const {
        std::lock_guard lock(mutex_);
        return pauses_;
    }
    std::vector<std::chrono::milliseconds> pausesSince(std::size_t start) const {
        const auto all = pauses();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(start, all.size())), all.end()};
    }
    // Runs `step` during the pause that makes `count` pauses in all.
    void onPause(std::size_t count, std::function<void()> step) {
        std::lock_guard lock(mutex_);
        stepAt_ = count;
        onPause_ = std::move(step);
    }

  private:
    mutable std::mutex mutex_;
    TimePoint now_{};
    std::vector<std::chrono::milliseconds> pauses_;
    std::size_t stepAt_ = 0;
    std::function<void()> onPause_;
};

}  // namespace tovin::test
