#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace tovin {

// Lets at most `limit` holders through at once (say, tasks allowed to run) and queues everyone else
// first come, first served. A released place passes straight to the oldest waiter; nobody
// overtakes the queue, `tryAcquire` included.
//
// Threads: every member may be called from any thread. The gate must outlive every call blocked
// in `acquire`; a `Slot` shares the gate's state and may outlive the gate itself.
//
// Cancellation: `acquire` throws `Cancelled` when its stop token is stopped before it returns,
// including when a place was handed to it at that very moment: that place then passes on to the
// next waiter. A stopped waiter leaves the queue and the others keep their order. A stopped caller
// never gets a slot.
class AdmissionGate {
    struct State;

  public:
    using Ticket = std::uint64_t;

    // Where a waiter stood in the queue when it joined it (position 1 is next in line).
    struct Queued {
        Ticket ticket = 0;
        std::size_t position = 0;
    };

    // One place held through the gate; released when destroyed (or by `release`). Move-only.
    class Slot {
      public:
        Slot() = default;
        Slot(Slot&& other) noexcept = default;
        Slot& operator=(Slot&& other) noexcept;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot();

        // Gives the place back now; later calls do nothing.
        void release();
        explicit operator bool() const { return static_cast<bool>(state_); }

      private:
        friend class AdmissionGate;
        explicit Slot(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    // A gate with room for `limit` holders; a limit below 1 is taken as 1.
    explicit AdmissionGate(std::size_t limit);
    ~AdmissionGate();
    AdmissionGate(const AdmissionGate&) = delete;
    AdmissionGate& operator=(const AdmissionGate&) = delete;

    // Takes a place, waiting in line when none is free. When the caller has to wait, `onQueued`
    // (if given) is called once, on this thread, without any lock held, after the caller has
    // joined the queue and before it blocks: the moment to show a "Waiting" status. If `onQueued`
    // throws, the caller leaves the queue and the exception propagates.
    Slot acquire(std::stop_token stop, const std::function<void(Queued)>& onQueued = {});

    // Takes a place only when one is free and nobody is waiting.
    std::optional<Slot> tryAcquire();

    // Changes the limit (below 1 is taken as 1). A higher limit admits waiters at once; a lower
    // one lets current holders keep their places and admits nobody until enough have left.
    void setLimit(std::size_t limit);

    std::size_t limit() const;
    // Places currently held.
    std::size_t active() const;
    // Callers waiting in line.
    std::size_t waiting() const;
    // Where the waiter with `ticket` stands now (1 is next), or nothing when it no longer waits.
    std::optional<std::size_t> position(Ticket ticket) const;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace tovin
