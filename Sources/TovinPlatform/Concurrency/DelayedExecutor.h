#pragma once

#include "TovinPlatform/Concurrency/Clock.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace tovin {

// Runs closures once their time has come on an injected steady Clock (debounced saves, a retry
// after a pause). Closures run one at a time on the executor's own thread, in order of their due
// time, and among equal times in the order they were scheduled.
//
// Threads: every member may be called from any thread, including from a closure of this executor.
// The clock must outlive the executor.
//
// Cancellation: `Handle::cancel` keeps a closure from running if it has not started; it neither
// waits for nor interrupts one that is running. Dropping a Handle does not cancel.
//
// Ending: the destructor stops the thread, waits for a closure that is running, and discards the
// ones not yet due without running them. A closure must not let an exception escape; one that
// does is dropped so the other closures still run.
class DelayedExecutor {
    struct State;

  public:
    struct Key {
        Clock::TimePoint when;
        std::uint64_t sequence = 0;
        auto operator<=>(const Key&) const = default;
    };

    class Handle {
      public:
        Handle() = default;
        // True when the closure had not started: it will never run now.
        bool cancel();
        // True while the closure waits for its time.
        bool pending() const;

      private:
        friend class DelayedExecutor;
        Handle(std::weak_ptr<State> state, Key key) : state_(std::move(state)), key_(key) {}
        std::weak_ptr<State> state_;
        Key key_;
    };

    explicit DelayedExecutor(Clock& clock);
    ~DelayedExecutor();
    DelayedExecutor(const DelayedExecutor&) = delete;
    DelayedExecutor& operator=(const DelayedExecutor&) = delete;

    // Runs `fn` once `delay` has passed from now on the clock (at once for a delay of zero or
    // less).
    Handle schedule(Clock::Duration delay, std::function<void()> fn);
    // Runs `fn` once the clock reaches `when`.
    Handle scheduleAt(Clock::TimePoint when, std::function<void()> fn);

    // Closures waiting for their time.
    std::size_t pending() const;

  private:
    void work(std::stop_token stop);

    Clock& clock_;
    std::shared_ptr<State> state_;
    std::jthread worker_;  // last: starts once everything above exists
};

}  // namespace tovin
