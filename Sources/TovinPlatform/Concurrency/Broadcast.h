#pragma once

#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/KeyedMap.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tovin {

// One publisher, many subscribers: every value published reaches every subscription open at that
// moment, each with a buffer of its own, so a slow listener never holds back the publisher or the
// other listeners.
//
// Buffering, chosen per broadcast:
// - `Broadcast<T>`: a plain FIFO, unbounded unless a capacity is given (then the oldest buffered
//   value is dropped to make room, and the subscription counts it in `dropped()`).
// - `Broadcast<T, Key>` with a key function: coalescing. A subscription's buffer keeps only the
//   newest value per key; the value takes the place of the key's first arrival among the buffered
//   values. Meant for streams of whole snapshots (a task copy keyed by task id): a stalled
//   listener's buffer is bounded by the number of keys, and since each value is whole, replacing
//   an unread one loses nothing the listener needs. The key function runs on the publishing
//   thread, outside every lock.
//
// Threads: `publish`, `finish`, `subscribe` and `subscribers` may be called from any thread;
// values published from one thread arrive in that order. A `Subscription` belongs to one reading
// thread at a time.
//
// Ownership and ending: a `Subscription` (move-only) shares the broadcast's state, so it may
// outlive the Broadcast. Destroying it unsubscribes. `finish()` (also done by the destructor) ends
// every subscription: `next` drains what is buffered, then gives `std::nullopt`. Subscriptions made
// after the finish end at once; publishing after it does nothing.
//
// Cancellation: `next` throws `Cancelled` when its stop token is stopped while it waits for a
// value; a buffered value is still handed out to a stopped reader.
template <class T, class Key = void>
class Broadcast {
    static constexpr bool kCoalescing = !std::is_void_v<Key>;
    using StoredKey = std::conditional_t<kCoalescing, Key, std::monostate>;

    struct Item {
        T value;
        [[no_unique_address]] StoredKey key;
    };
    // Shared by the subscriptions it was handed to; the last one to take it takes the value over.
    using ItemPtr = std::shared_ptr<Item>;

    struct Subscriber {
        std::condition_variable_any changed;
        std::list<ItemPtr> items;
        [[no_unique_address]] std::conditional_t<
            kCoalescing, KeyedMap<StoredKey, typename std::list<ItemPtr>::iterator>, std::monostate>
            index;
        std::size_t dropped = 0;
    };

    struct Hub {
        std::mutex mutex;
        std::vector<std::shared_ptr<Subscriber>> subscribers;
        std::size_t capacity = 0;
        bool finished = false;

        // Values pushed out of the buffer go to `displaced`, so that the caller destroys them
        // after unlocking.
        void push(Subscriber& sub, const ItemPtr& item, std::vector<ItemPtr>& displaced) {
            if constexpr (kCoalescing) {
                if (auto found = sub.index.find(item->key); found != sub.index.end()) {
                    displaced.push_back(std::exchange(*found->second, item));
                    sub.changed.notify_all();
                    return;
                }
            }
            if (capacity != 0 && sub.items.size() >= capacity) {
                displaced.push_back(popFront(sub));
                ++sub.dropped;
            }
            sub.items.push_back(item);
            if constexpr (kCoalescing) {
                sub.index.emplace(item->key, std::prev(sub.items.end()));
            }
            sub.changed.notify_all();
        }

        static ItemPtr popFront(Subscriber& sub) {
            ItemPtr item = std::move(sub.items.front());
            sub.items.pop_front();
            if constexpr (kCoalescing) {
                sub.index.erase(item->key);
            }
            return item;
        }
    };

  public:
    using KeyOf =
        std::conditional_t<kCoalescing, std::function<StoredKey(const T&)>, std::monostate>;

    class Subscription {
      public:
        // An ended subscription: `next` gives nothing.
        Subscription() = default;
        Subscription(Subscription&&) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept {
            if (this != &other) {
                unsubscribe();
                hub_ = std::move(other.hub_);
                sub_ = std::move(other.sub_);
            }
            return *this;
        }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { unsubscribe(); }

        // The next buffered value, waiting for one; `std::nullopt` once the broadcast is finished
        // and this buffer drained. Throws `Cancelled` when stopped while waiting.
        std::optional<T> next(std::stop_token stop = {}) {
            if (!sub_) {
                return std::nullopt;
            }
            std::unique_lock lock(hub_->mutex);
            if (!sub_->changed.wait(lock, stop,
                                    [&] { return !sub_->items.empty() || hub_->finished; })) {
                throw Cancelled();
            }
            return take(lock);
        }

        // The next buffered value when there is one, without waiting.
        std::optional<T> tryNext() {
            if (!sub_) {
                return std::nullopt;
            }
            std::unique_lock lock(hub_->mutex);
            return take(lock);
        }

        // Values this buffer had to drop because it was full (never counts coalesced ones).
        std::size_t dropped() const {
            if (!sub_) {
                return 0;
            }
            std::lock_guard lock(hub_->mutex);
            return sub_->dropped;
        }

        // Values waiting in this buffer.
        std::size_t pending() const {
            if (!sub_) {
                return 0;
            }
            std::lock_guard lock(hub_->mutex);
            return sub_->items.size();
        }

      private:
        friend class Broadcast;
        Subscription(std::shared_ptr<Hub> hub, std::shared_ptr<Subscriber> sub)
            : hub_(std::move(hub)), sub_(std::move(sub)) {}

        std::optional<T> take(std::unique_lock<std::mutex>& lock) {
            if (sub_->items.empty()) {
                return std::nullopt;
            }
            ItemPtr item = Hub::popFront(*sub_);
            lock.unlock();
            // Taken over when no one else holds it any more (only holders could add another),
            // else copied outside the lock: a large value is not copied once more than needed.
            if (item.use_count() == 1) {
                // Whoever held it last read it before letting go: see those reads before moving.
                std::atomic_thread_fence(std::memory_order_acquire);
                return std::move(item->value);
            }
            return item->value;
        }

        void unsubscribe() {
            if (!sub_) {
                return;
            }
            std::vector<std::shared_ptr<Subscriber>> gone;  // buffered values die after the unlock
            {
                std::lock_guard lock(hub_->mutex);
                auto& subs = hub_->subscribers;
                auto found = std::find(subs.begin(), subs.end(), sub_);
                if (found != subs.end()) {
                    gone.push_back(std::move(*found));
                    subs.erase(found);
                }
            }
            sub_.reset();
            hub_.reset();
        }

        std::shared_ptr<Hub> hub_;
        std::shared_ptr<Subscriber> sub_;
    };

    // A plain FIFO broadcast; `capacity` 0 means unbounded.
    explicit Broadcast(std::size_t capacity = 0) requires(!kCoalescing)
        : hub_(std::make_shared<Hub>()) {
        hub_->capacity = capacity;
    }

    // A coalescing broadcast keyed by `keyOf`; `capacity` 0 bounds the buffer only by the keys.
    explicit Broadcast(KeyOf keyOf, std::size_t capacity = 0) requires(kCoalescing)
        : hub_(std::make_shared<Hub>()), keyOf_(std::move(keyOf)) {
        hub_->capacity = capacity;
    }

    Broadcast(const Broadcast&) = delete;
    Broadcast& operator=(const Broadcast&) = delete;
    ~Broadcast() { finish(); }

    // A new subscription that receives every value published from now on (nothing earlier).
    Subscription subscribe() {
        auto sub = std::make_shared<Subscriber>();
        std::lock_guard lock(hub_->mutex);
        if (!hub_->finished) {
            hub_->subscribers.push_back(sub);
        }
        return Subscription(hub_, std::move(sub));
    }

    // Hands `value` to every open subscription. Returns false (and drops it) after `finish`.
    bool publish(T value) {
        ItemPtr item;
        if constexpr (kCoalescing) {
            StoredKey key = keyOf_(value);
            item = std::make_shared<Item>(Item{std::move(value), std::move(key)});
        } else {
            item = std::make_shared<Item>(Item{std::move(value), {}});
        }
        std::vector<ItemPtr> displaced;
        std::lock_guard lock(hub_->mutex);
        if (hub_->finished) {
            return false;
        }
        displaced.reserve(hub_->subscribers.size());
        for (const auto& sub : hub_->subscribers) {
            hub_->push(*sub, item, displaced);
        }
        return true;
    }

    // Ends every subscription after what it has buffered. Finishing twice does nothing more.
    void finish() {
        std::lock_guard lock(hub_->mutex);
        if (hub_->finished) {
            return;
        }
        hub_->finished = true;
        for (const auto& sub : hub_->subscribers) {
            sub->changed.notify_all();
        }
    }

    // Subscriptions currently open.
    std::size_t subscribers() const {
        std::lock_guard lock(hub_->mutex);
        return hub_->subscribers.size();
    }

  private:
    std::shared_ptr<Hub> hub_;
    [[no_unique_address]] KeyOf keyOf_;
};

}  // namespace tovin
