#include "TovinPlatform/Concurrency/DelayedExecutor.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

namespace tovin {

struct DelayedExecutor::State {
    std::mutex mutex;
    std::condition_variable_any scheduled;
    std::map<Key, std::function<void()>> queue;
    std::uint64_t nextSequence = 0;
    // Stopped to cut the worker's sleep short when an earlier closure arrives; replaced after use.
    std::stop_source wake;
};

bool DelayedExecutor::Handle::cancel() {
    auto state = state_.lock();
    if (!state) {
        return false;
    }
    std::function<void()> dropped;  // destroyed after the unlock: its captures are the caller's
    std::lock_guard lock(state->mutex);
    auto found = state->queue.find(key_);
    if (found == state->queue.end()) {
        return false;
    }
    dropped = std::move(found->second);
    state->queue.erase(found);
    return true;
}

bool DelayedExecutor::Handle::pending() const {
    auto state = state_.lock();
    if (!state) {
        return false;
    }
    std::lock_guard lock(state->mutex);
    return state->queue.contains(key_);
}

DelayedExecutor::DelayedExecutor(Clock& clock)
    : clock_(clock),
      state_(std::make_shared<State>()),
      worker_([this](std::stop_token stop) { work(std::move(stop)); }) {}

DelayedExecutor::~DelayedExecutor() {
    worker_.request_stop();
    worker_.join();
    std::map<Key, std::function<void()>> discarded;
    std::lock_guard lock(state_->mutex);
    discarded.swap(state_->queue);
}

DelayedExecutor::Handle DelayedExecutor::schedule(Clock::Duration delay, std::function<void()> fn) {
    return scheduleAt(clock_.now() + delay, std::move(fn));
}

DelayedExecutor::Handle DelayedExecutor::scheduleAt(Clock::TimePoint when,
                                                    std::function<void()> fn) {
    std::lock_guard lock(state_->mutex);
    const Key key{when, state_->nextSequence++};
    auto [it, inserted] = state_->queue.emplace(key, std::move(fn));
    if (it == state_->queue.begin()) {
        state_->wake.request_stop();
    }
    state_->scheduled.notify_one();
    return Handle(state_, key);
}

std::size_t DelayedExecutor::pending() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
}

void DelayedExecutor::work(std::stop_token stop) {
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    while (!stop.stop_requested()) {
        if (state.queue.empty()) {
            state.scheduled.wait(lock, stop, [&] { return !state.queue.empty(); });
            continue;
        }
        auto first = state.queue.begin();
        const Clock::TimePoint when = first->first.when;
        if (clock_.now() >= when) {
            std::function<void()> fn = std::move(first->second);
            state.queue.erase(first);
            lock.unlock();
            try {
                fn();
            } catch (...) {
                // Nobody waits for a delayed closure's result; see the header.
            }
            fn = nullptr;
            lock.lock();
            continue;
        }
        if (state.wake.stop_requested()) {
            state.wake = std::stop_source();
        }
        std::stop_source wake = state.wake;
        lock.unlock();
        {
            std::stop_callback forward(stop, [&wake] { wake.request_stop(); });
            clock_.sleepUntil(when, wake.get_token());
        }
        lock.lock();
    }
}

}  // namespace tovin
