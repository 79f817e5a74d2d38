#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "TovinPlatform/Concurrency/MainExecutor.h"

namespace tovin::test {

// A main-thread executor for tests: nothing runs until the test says so, and delayed closures run
// when the test moves the executor's time past them. The test's thread plays the main thread.
//
// Threads: `post` and `postAfter` from any thread; the rest from the test's thread.
class ManualExecutor final : public MainExecutor {
  public:
    void post(Closure closure) override {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(closure));
    }

    Delayed postAfter(Clock::Duration delay, Closure closure) override {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(mutex_);
        timed_.push_back(Timed{now_ + delay, sequence_++, std::move(closure), cancelled});
        return Delayed(cancelled);
    }

    // Runs every posted closure, including those they post; returns how many ran.
    std::size_t runReady() {
        std::size_t ran = 0;
        for (;;) {
            Closure next;
            {
                std::lock_guard lock(mutex_);
                if (ready_.empty()) {
                    return ran;
                }
                next = std::move(ready_.front());
                ready_.pop_front();
            }
            next();
            ++ran;
        }
    }

    // Moves time forward, running what is ready and each delayed closure whose time has come, in
    // time order.
    void advance(Clock::Duration duration) {
        Clock::Duration target;
        {
            std::lock_guard lock(mutex_);
            target = now_ + duration;
        }
        runReady();
        for (;;) {
            Timed due;
            {
                std::lock_guard lock(mutex_);
                auto first = timed_.end();
                for (auto it = timed_.begin(); it != timed_.end(); ++it) {
                    if (it->at <= target &&
                        (first == timed_.end() || it->at < first->at ||
                         (it->at == first->at && it->sequence < first->sequence))) {
                        first = it;
                    }
                }
                if (first == timed_.end()) {
                    now_ = target;
                    break;
                }
                due = std::move(*first);
                timed_.erase(first);
                now_ = std::max(now_, due.at);
            }
            if (!due.cancelled->load()) {
                due.closure();
            }
            runReady();
        }
    }

    // Delayed closures not yet run or cancelled.
    std::size_t delayedCount() const {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const Timed& timed : timed_) {
            count += timed.cancelled->load() ? 0 : 1;
        }
        return count;
    }

  private:
    struct Timed {
        Clock::Duration at{};
        std::size_t sequence = 0;
        Closure closure;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    mutable std::mutex mutex_;
    std::deque<Closure> ready_;
    std::vector<Timed> timed_;
    Clock::Duration now_{};
    std::size_t sequence_ = 0;
};

}  // namespace tovin::test
