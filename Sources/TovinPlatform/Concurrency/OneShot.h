#pragma once

#include "TovinPlatform/Concurrency/BrokenPromise.h"
#include "TovinPlatform/Concurrency/Cancelled.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

namespace tovin {

// A continuation that is resumed exactly once: one side parks a wait (for an approval, a help
// answer, a hand-back), another side answers it later, from any thread.
//
//     auto [answer, resume] = OneShot<ApprovalAnswer>::make();
//     approvals[id] = resume;            // kept by whoever will answer
//     ApprovalAnswer a = answer.wait(stop);
//
// Ownership: `make()` gives the waiting side (this class, move-only) and a `Resumer`. Both share
// the state, so either may outlive the other. Resumers are cheap to copy; the first `resume` or
// `fail` made through any copy wins and the rest return false, so two parties may race to answer.
// When the last copy of the Resumer is destroyed without answering, the waiter gets
// `BrokenPromise` instead of hanging.
//
// Threads: `Resumer` may be used from any thread. The OneShot itself belongs to one waiting
// thread at a time; its result is handed out once (by `wait` or `tryGet`), and asking again is a
// programming error (std::logic_error).
//
// Cancellation: `wait` throws `Cancelled` when its stop token is stopped before an answer came.
// An answer that is already there wins over a stop request. A stopped wait leaves the OneShot
// unanswered; it may be waited on again.
template <class T>
class OneShot {
    static constexpr bool kVoid = std::is_void_v<T>;
    using Stored = std::conditional_t<kVoid, std::monostate, T>;

    enum class Phase { pending, value, error, broken, taken };

    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        Phase phase = Phase::pending;
        std::optional<Stored> value;
        std::exception_ptr error;

        bool settle(Phase to, std::optional<Stored> v, std::exception_ptr e) {
            std::lock_guard lock(mutex);
            if (phase != Phase::pending) {
                return false;
            }
            phase = to;
            value = std::move(v);
            error = std::move(e);
            changed.notify_all();
            return true;
        }
    };

    // Shared by every copy of one Resumer: its end is the moment nobody can answer any more.
    struct Link {
        std::shared_ptr<State> state;
        explicit Link(std::shared_ptr<State> s) : state(std::move(s)) {}
        Link(const Link&) = delete;
        Link& operator=(const Link&) = delete;
        ~Link() { state->settle(Phase::broken, std::nullopt, nullptr); }
    };

  public:
    class Resumer {
      public:
        // An empty resumer: every answer through it is refused.
        Resumer() = default;

        // Answers the waiter. Returns false (and drops the value) when it was already answered.
        bool resume(Stored value) requires(!kVoid) {
            return link_ && link_->state->settle(Phase::value, std::move(value), nullptr);
        }
        bool resume() requires(kVoid) {
            return link_ && link_->state->settle(Phase::value, Stored{}, nullptr);
        }

        // Answers the waiter with an error, rethrown by its `wait`. Same once-only rule.
        bool fail(std::exception_ptr error) {
            // Handed over whole: the answering thread keeps no hold on the error, so it goes
            // with the waiter that rethrew it, never from under the waiter's handling of it.
            return link_ && error &&
                   link_->state->settle(Phase::error, std::nullopt, std::move(error));
        }

        // True once anyone answered (or the waiter already took the answer).
        bool resumed() const {
            if (!link_) {
                return false;
            }
            std::lock_guard lock(link_->state->mutex);
            return link_->state->phase != Phase::pending;
        }

        explicit operator bool() const { return static_cast<bool>(link_); }

      private:
        friend class OneShot;
        explicit Resumer(std::shared_ptr<Link> link) : link_(std::move(link)) {}
        std::shared_ptr<Link> link_;
    };

    static std::pair<OneShot, Resumer> make() {
        auto state = std::make_shared<State>();
        auto link = std::make_shared<Link>(state);
        return {OneShot(std::move(state)), Resumer(std::move(link))};
    }

    OneShot(OneShot&&) noexcept = default;
    OneShot& operator=(OneShot&&) noexcept = default;
    OneShot(const OneShot&) = delete;
    OneShot& operator=(const OneShot&) = delete;

    // Blocks until answered, then returns the value or rethrows the error. Throws `Cancelled` when
    // `stop` is stopped first, `BrokenPromise` when nobody can answer any more.
    T wait(std::stop_token stop = {}) {
        std::unique_lock lock(state_->mutex);
        if (!state_->changed.wait(lock, stop, [&] { return state_->phase != Phase::pending; })) {
            throw Cancelled();
        }
        return take(lock);
    }

    // Takes the answer when it is there, without blocking: the value (or true for OneShot<void>),
    // the rethrown error, or `BrokenPromise`. Gives nothing (false) while unanswered.
    std::optional<Stored> tryGet() requires(!kVoid) {
        std::unique_lock lock(state_->mutex);
        if (state_->phase == Phase::pending) {
            return std::nullopt;
        }
        return take(lock);
    }
    bool tryGet() requires(kVoid) {
        std::unique_lock lock(state_->mutex);
        if (state_->phase == Phase::pending) {
            return false;
        }
        take(lock);
        return true;
    }

    // True when an answer (or the broken promise) is waiting to be taken.
    bool ready() const {
        std::lock_guard lock(state_->mutex);
        return state_->phase != Phase::pending && state_->phase != Phase::taken;
    }

  private:
    explicit OneShot(std::shared_ptr<State> state) : state_(std::move(state)) {}

    T take(std::unique_lock<std::mutex>& lock) {
        switch (state_->phase) {
            case Phase::value: {
                state_->phase = Phase::taken;
                std::optional<Stored> value = std::move(state_->value);
                state_->value.reset();
                lock.unlock();
                if constexpr (kVoid) {
                    return;
                } else {
                    return std::move(*value);
                }
            }
            case Phase::error: {
                state_->phase = Phase::taken;
                std::exception_ptr error = std::move(state_->error);
                state_->error = nullptr;
                lock.unlock();
                std::rethrow_exception(error);
            }
            case Phase::broken:
                throw BrokenPromise();
            case Phase::taken:
                throw std::logic_error("OneShot: the answer was already taken");
            case Phase::pending:
                break;
        }
        throw std::logic_error("OneShot: no answer to take");
    }

    std::shared_ptr<State> state_;
};

}  // namespace tovin
