#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

#include "TovinPlatform/Concurrency/OneShot.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// Tovin's own browser is one place that up to three tasks share: the lease lets one task at a
// time use it. The first task that needs the browser takes it and keeps it until the back end
// releases it (the task ended or was stopped); every other task waits, first come, first served.
// Tasks are named by their `TaskScope::key()`, so work outside any task shares the all-zero id.
//
// Threads: any thread may call anything. The state sits behind one mutex that is never held while
// a waiter waits or while `onWait` runs.
class BrowserLease {
  public:
    BrowserLease() = default;
    BrowserLease(const BrowserLease&) = delete;
    BrowserLease& operator=(const BrowserLease&) = delete;

    std::optional<Uuid> holder() const;
    bool holds(const Uuid& task) const;

    // Returns once `task` holds the lease, or once `release(task)` ended its wait without it (the
    // caller tells the two apart with `holds`). The holder, or any task on a free lease, returns
    // at once. Otherwise the task joins the end of the queue and `onWait` runs once, outside the
    // lock. A stop request takes the task out of the queue and throws Cancelled.
    void acquire(const Uuid& task, const std::function<void()>& onWait, std::stop_token stop);

    // Gives up what `task` has: its first place in the queue (that wait ends without the lease),
    // else the lease itself (the oldest waiter becomes the holder). Anything else changes nothing.
    void release(const Uuid& task);

  private:
    struct Waiter {
        Uuid task;
        std::uint64_t ticket = 0;
        OneShot<void>::Resumer resume;
    };

    mutable std::mutex mutex_;
    std::optional<Uuid> holder_;
    std::deque<Waiter> waiting_;
    std::uint64_t nextTicket_ = 0;
};

}  // namespace tovin
