#include "TovinPlatform/Concurrency/AdmissionGate.h"

#include "TovinPlatform/Concurrency/Cancelled.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace tovin {

namespace {

// Lives on the stack of the waiting `acquire`; the queue points at it only while it is queued.
struct Waiter {
    explicit Waiter(AdmissionGate::Ticket t) : ticket(t) {}
    AdmissionGate::Ticket ticket;
    bool admitted = false;
    std::condition_variable_any admittedChanged;
};

}  // namespace

struct AdmissionGate::State {
    std::mutex mutex;
    std::size_t limit = 1;
    std::size_t active = 0;
    std::deque<Waiter*> queue;
    Ticket nextTicket = 1;

    // Hands free places to the oldest waiters. Notifying under the lock matters: a waiter may
    // return (and its Waiter die) as soon as it can take the lock.
    void admitWhilePossible() {
        while (active < limit && !queue.empty()) {
            Waiter* next = queue.front();
            queue.pop_front();
            ++active;
            next->admitted = true;
            next->admittedChanged.notify_one();
        }
    }

    void release() {
        std::lock_guard lock(mutex);
        if (active > 0) {
            --active;
        }
        admitWhilePossible();
    }

    // Takes `waiter` out of line, or gives its place on when it had just been admitted.
    void abandon(Waiter& waiter) {
        if (waiter.admitted) {
            --active;
            admitWhilePossible();
            return;
        }
        queue.erase(std::find(queue.begin(), queue.end(), &waiter));
    }
};

AdmissionGate::Slot& AdmissionGate::Slot::operator=(Slot&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

AdmissionGate::Slot::~Slot() {
    release();
}

void AdmissionGate::Slot::release() {
    if (auto state = std::move(state_)) {
        state->release();
    }
}

AdmissionGate::AdmissionGate(std::size_t limit) : state_(std::make_shared<State>()) {
    state_->limit = std::max<std::size_t>(limit, 1);
}

AdmissionGate::~AdmissionGate() = default;

AdmissionGate::Slot AdmissionGate::acquire(std::stop_token stop,
                                           const std::function<void(Queued)>& onQueued) {
    std::unique_lock lock(state_->mutex);
    if (stop.stop_requested()) {
        throw Cancelled();
    }
    if (state_->queue.empty() && state_->active < state_->limit) {
        ++state_->active;
        return Slot(state_);
    }

    Waiter waiter(state_->nextTicket++);
    state_->queue.push_back(&waiter);
    if (onQueued) {
        const Queued queued{waiter.ticket, state_->queue.size()};
        lock.unlock();
        try {
            onQueued(queued);
        } catch (...) {
            lock.lock();
            state_->abandon(waiter);
            throw;
        }
        lock.lock();
    }

    waiter.admittedChanged.wait(lock, stop, [&] { return waiter.admitted; });
    if (stop.stop_requested()) {
        state_->abandon(waiter);
        throw Cancelled();
    }
    return Slot(state_);
}

std::optional<AdmissionGate::Slot> AdmissionGate::tryAcquire() {
    std::lock_guard lock(state_->mutex);
    if (!state_->queue.empty() || state_->active >= state_->limit) {
        return std::nullopt;
    }
    ++state_->active;
    return Slot(state_);
}

void AdmissionGate::setLimit(std::size_t limit) {
    std::lock_guard lock(state_->mutex);
    state_->limit = std::max<std::size_t>(limit, 1);
    state_->admitWhilePossible();
}

std::size_t AdmissionGate::limit() const {
    std::lock_guard lock(state_->mutex);
    return state_->limit;
}

std::size_t AdmissionGate::active() const {
    std::lock_guard lock(state_->mutex);
    return state_->active;
}

std::size_t AdmissionGate::waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
}

std::optional<std::size_t> AdmissionGate::position(Ticket ticket) const {
    std::lock_guard lock(state_->mutex);
    const auto& queue = state_->queue;
    auto found = std::find_if(queue.begin(), queue.end(),
                              [&](const Waiter* waiter) { return waiter->ticket == ticket; });
    if (found == queue.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - queue.begin()) + 1;
}

}  // namespace tovin
