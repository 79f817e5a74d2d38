#include "TovinPlatform/Concurrency/ManualClock.h"

#include <iterator>

namespace tovin {

ManualClock::ManualClock(TimePoint start) : now_(start) {}

Clock::TimePoint ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

bool ManualClock::sleepUntil(TimePoint deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (now_ >= deadline) {
        return true;
    }
    const auto mine = deadlines_.insert(deadline);
    changed_.notify_all();
    const bool reached = changed_.wait(lock, stop, [&] { return now_ >= deadline; });
    deadlines_.erase(mine);
    changed_.notify_all();
    return reached;
}

void ManualClock::advance(Duration duration) {
    if (duration > Duration::zero()) {
        std::lock_guard lock(mutex_);
        now_ += duration;
        changed_.notify_all();
    }
}

void ManualClock::set(TimePoint time) {
    std::lock_guard lock(mutex_);
    if (time > now_) {
        now_ = time;
        changed_.notify_all();
    }
}

std::size_t ManualClock::waiting() const {
    return static_cast<std::size_t>(
        std::distance(deadlines_.upper_bound(now_), deadlines_.end()));
}

std::size_t ManualClock::sleepers() const {
    std::lock_guard lock(mutex_);
    return waiting();
}

void ManualClock::waitForSleepers(std::size_t count) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting() >= count; });
}

}  // namespace tovin
