#include "TovinDaemon/Browsing/BrowserLease.h"

#include <algorithm>
#include <utility>

#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin {

std::optional<Uuid> BrowserLease::holder() const {
    std::lock_guard lock(mutex_);
    return holder_;
}

bool BrowserLease::holds(const Uuid& task) const {
    std::lock_guard lock(mutex_);
    return holder_ == task;
}

void BrowserLease::acquire(const Uuid& task, const std::function<void()>& onWait,
                           std::stop_token stop) {
    auto [waited, resume] = OneShot<void>::make();
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        if (!holder_ || *holder_ == task) {
            holder_ = task;
            return;
        }
        ticket = ++nextTicket_;
        waiting_.push_back(Waiter{task, ticket, std::move(resume)});
    }
    if (onWait) {
        onWait();
    }
    try {
        waited.wait(stop);
    } catch (const Cancelled&) {
        // A release that served this wait just before the stop wins: the task may now hold the
        // lease, which the back end gives back when it ends the stopped task.
        std::lock_guard lock(mutex_);
        std::erase_if(waiting_, [&](const Waiter& waiter) { return waiter.ticket == ticket; });
        throw;
    }
}

void BrowserLease::release(const Uuid& task) {
    OneShot<void>::Resumer resume;
    {
        std::lock_guard lock(mutex_);
        auto waiting = std::find_if(waiting_.begin(), waiting_.end(),
                                    [&](const Waiter& waiter) { return waiter.task == task; });
        if (waiting != waiting_.end()) {
            resume = std::move(waiting->resume);
            waiting_.erase(waiting);
        } else if (holder_ == task) {
            if (waiting_.empty()) {
                holder_.reset();
            } else {
                holder_ = waiting_.front().task;
                resume = std::move(waiting_.front().resume);
                waiting_.pop_front();
            }
        }
    }
    if (resume) {
        resume.resume();
    }
}

}  // namespace tovin
