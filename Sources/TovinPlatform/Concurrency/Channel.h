#pragma once

#include "TovinPlatform/Concurrency/Cancelled.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace tovin {

// An asynchronous FIFO stream between threads: any number of senders, any number of receivers,
// each value received once. Unbounded by default; with a capacity, `send` blocks while the
// channel is full, which is how a slow consumer holds back a fast producer.
//
// Threads: every member may be called from any thread. The channel is neither copied nor moved;
// share it by reference or shared_ptr, and keep it alive while anyone is blocked on it.
//
// Ending: `close()` refuses further sends and wakes everyone. Receivers still get what was sent
// before, then `std::nullopt`. A sender blocked for room gets false (its value is dropped).
//
// Cancellation: `send` and `receive` throw `Cancelled` when their stop token is stopped while they
// wait. A value that is ready is delivered (and room that is free is used) even when the token is
// already stopped, so a stopped consumer can still drain without blocking.
//
// T's move constructor runs under the channel's lock and must not use the channel.
template <class T>
class Channel {
  public:
    enum class TrySend { sent, full, closed };

    // An unbounded channel.
    Channel() = default;
    // A channel holding at most `capacity` values (a capacity of 0 is taken as 1).
    explicit Channel(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Queues `value`, waiting for room when the channel is bounded and full. Returns false when
    // the channel is (or becomes) closed; throws `Cancelled` when stopped while waiting for room.
    bool send(T value, std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        if (!roomOrClosed_.wait(lock, stop, [&] { return closed_ || hasRoom(); })) {
            throw Cancelled();
        }
        if (closed_) {
            return false;
        }
        items_.push_back(std::move(value));
        valueOrClosed_.notify_one();
        return true;
    }

    // Queues `value` only when that needs no wait; `value` is left untouched unless sent.
    TrySend trySend(T&& value) {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return TrySend::closed;
        }
        if (!hasRoom()) {
            return TrySend::full;
        }
        items_.push_back(std::move(value));
        valueOrClosed_.notify_one();
        return TrySend::sent;
    }

    // The oldest value, waiting for one; `std::nullopt` once the channel is closed and drained.
    // Throws `Cancelled` when stopped while waiting.
    std::optional<T> receive(std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        if (!valueOrClosed_.wait(lock, stop, [&] { return closed_ || !items_.empty(); })) {
            throw Cancelled();
        }
        return pop();
    }

    // The oldest value when there is one, without waiting.
    std::optional<T> tryReceive() {
        std::lock_guard lock(mutex_);
        return pop();
    }

    // Refuses further sends and wakes every waiter. Closing twice does nothing more.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        valueOrClosed_.notify_all();
        roomOrClosed_.notify_all();
    }

    bool closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    // Values sent and not yet received.
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

  private:
    bool hasRoom() const { return !capacity_ || items_.size() < *capacity_; }

    std::optional<T> pop() {
        if (items_.empty()) {
            return std::nullopt;
        }
        std::optional<T> value(std::move(items_.front()));
        items_.pop_front();
        roomOrClosed_.notify_one();
        return value;
    }

    mutable std::mutex mutex_;
    std::condition_variable_any valueOrClosed_;
    std::condition_variable_any roomOrClosed_;
    std::deque<T> items_;
    std::optional<std::size_t> capacity_;
    bool closed_ = false;
};

}  // namespace tovin
