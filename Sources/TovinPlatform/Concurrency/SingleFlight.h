#pragma once

#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/KeyedMap.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace tovin {

// Collapses concurrent requests for the same key into one computation: the first caller computes,
// callers that arrive while it runs wait and get a copy of the same result (or the same
// exception). Once it has finished, the next caller starts a fresh computation; nothing is cached.
//
// Threads: `run` may be called from any thread. The computation runs on the first caller's thread,
// outside every lock. The SingleFlight must outlive every call of `run`. V must be copyable.
//
// Cancellation: a waiting caller whose stop token is stopped leaves with `Cancelled`; the
// computation goes on for the others. The stop token of the computing caller is not looked at:
// the computation watches whatever token it captured. When the computation itself ends in
// `Cancelled` (its own caller was stopped), the waiting callers that were not stopped do not
// inherit that: one of them starts the computation again.
template <class K, class V>
class SingleFlight {
    static_assert(!std::is_void_v<V>, "SingleFlight needs a result type");

    struct Flight {
        std::condition_variable_any done;
        bool finished = false;
        bool cancelled = false;
        std::size_t waiters = 0;
        std::optional<V> value;
        std::exception_ptr error;
    };

  public:
    SingleFlight() = default;
    SingleFlight(const SingleFlight&) = delete;
    SingleFlight& operator=(const SingleFlight&) = delete;

    // The result of `compute()` for `key`, shared with every concurrent caller for the same key.
    template <class F>
    V run(const K& key, F&& compute, std::stop_token stop = {}) {
        while (true) {
            std::unique_lock lock(mutex_);
            auto found = flights_.find(key);
            if (found == flights_.end()) {
                auto flight = std::make_shared<Flight>();
                flights_.emplace(key, flight);
                lock.unlock();
                return lead(key, flight, compute);
            }
            std::shared_ptr<Flight> flight = found->second;
            ++flight->waiters;
            const bool finished = flight->done.wait(lock, stop, [&] { return flight->finished; });
            --flight->waiters;
            if (!finished) {
                throw Cancelled();
            }
            lock.unlock();
            if (flight->cancelled) {
                continue;
            }
            if (flight->error) {
                std::rethrow_exception(flight->error);
            }
            return *flight->value;  // a finished flight is never written again
        }
    }

    // Keys with a computation under way.
    std::size_t inFlight() const {
        std::lock_guard lock(mutex_);
        return flights_.size();
    }

    // Callers waiting for the computation under way for `key` (its computing caller not counted).
    std::size_t waiting(const K& key) const {
        std::lock_guard lock(mutex_);
        auto found = flights_.find(key);
        return found == flights_.end() ? 0 : found->second->waiters;
    }

  private:
    template <class F>
    V lead(const K& key, const std::shared_ptr<Flight>& flight, F& compute) {
        std::optional<V> value;
        std::exception_ptr error;
        bool cancelled = false;
        try {
            value.emplace(compute());
        } catch (const Cancelled&) {
            error = std::current_exception();
            cancelled = true;
        } catch (...) {
            error = std::current_exception();
        }
        // Filled before `finished` is set under the lock, so waiters read it without the lock.
        flight->cancelled = cancelled;
        flight->error = error;
        if (value) {
            flight->value.emplace(*value);
        }
        {
            std::lock_guard lock(mutex_);
            flights_.erase(key);
            flight->finished = true;
            flight->done.notify_all();
        }
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*value);
    }

    mutable std::mutex mutex_;
    KeyedMap<K, std::shared_ptr<Flight>> flights_;
};

}  // namespace tovin
