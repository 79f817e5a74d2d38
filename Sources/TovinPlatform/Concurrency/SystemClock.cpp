#include "TovinPlatform/Concurrency/SystemClock.h"

#include <condition_variable>
#include <mutex>

namespace tovin {

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

Clock::TimePoint SystemClock::now() const {
    return std::chrono::steady_clock::now();
}

bool SystemClock::sleepUntil(TimePoint deadline, std::stop_token stop) {
    if (now() >= deadline) {
        return true;
    }
    // Nothing but the stop request ever notifies this condition variable.
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace tovin
