#include "TovinPlatform/Concurrency/ManualClock.h"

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
    ++sleepers_;
    changed_.notify_all();
    const bool reached = changed_.wait(lock, stop, [&] { return now_ >= deadline; });
    --sleepers_;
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

std::size_t ManualClock::sleepers() const {
    std::lock_guard lock(mutex_);
    return sleepers_;
}

void ManualClock::waitForSleepers(std::size_t count) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sleepers_ >= count; });
}

}  // namespace tovin
