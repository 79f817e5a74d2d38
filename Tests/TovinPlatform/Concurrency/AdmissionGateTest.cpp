#include "TovinPlatform/Concurrency/AdmissionGate.h"

#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/Channel.h"

#include "Support/Deadline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace tovin {
namespace {

using namespace std::chrono_literals;
using Slot = AdmissionGate::Slot;

// Callers of one gate, each on its own thread, joining the line in the order the test starts
// them. Admitted callers hand their slot to the test, which decides when to give it back.
class Line {
  public:
    explicit Line(AdmissionGate& gate) : gate_(gate) {}

    ~Line() {
        for (auto& [id, caller] : callers_) {
            caller->stop.request_stop();
        }
        callers_.clear();  // joins
    }

    // Starts caller `id` and returns where it stood once it has joined the line.
    AdmissionGate::Queued join(int id) {
        auto caller = std::make_unique<Caller>();
        auto queued = caller->queued.get_future();
        Caller& c = *caller;
        caller->thread = std::thread([this, id, &c] {
            try {
                auto slot = gate_.acquire(c.stop.get_token(),
                                          [&](AdmissionGate::Queued q) { c.queued.set_value(q); });
                admitted_.send({id, std::move(slot)});
            } catch (const Cancelled&) {
                c.cancelled = true;
            }
        });
        callers_.emplace(id, std::move(caller));
        if (queued.wait_for(30s) != std::future_status::ready) {
            throw std::runtime_error("the caller never joined the line");
        }
        return queued.get();
    }

    // Stops caller `id` and tells whether it left with Cancelled.
    bool stop(int id) {
        Caller& caller = *callers_.at(id);
        caller.stop.request_stop();
        caller.thread.join();
        return caller.cancelled;
    }

    // The next admitted caller and its slot, in the order the gate admitted them.
    std::pair<int, Slot> nextAdmitted() { return *admitted_.receive(deadline_.token()); }

  private:
    struct Caller {
        std::stop_source stop;
        std::promise<AdmissionGate::Queued> queued;
        std::thread thread;
        bool cancelled = false;
        ~Caller() {
            if (thread.joinable()) {
                thread.join();
            }
        }
    };

    AdmissionGate& gate_;
    Deadline deadline_;
    Channel<std::pair<int, Slot>> admitted_;
    std::map<int, std::unique_ptr<Caller>> callers_;
};

TEST(AdmissionGateTest, AdmitsWaitersInArrivalOrder) {
    AdmissionGate gate(1);
    auto holder = gate.acquire({});
    Line line(gate);
    for (int id = 0; id < 5; ++id) {
        EXPECT_EQ(line.join(id).position, static_cast<std::size_t>(id + 1));
    }
    EXPECT_EQ(gate.waiting(), 5u);

    holder.release();
    for (int id = 0; id < 5; ++id) {
        auto [admittedId, slot] = line.nextAdmitted();
        EXPECT_EQ(admittedId, id);
        EXPECT_EQ(gate.active(), 1u) << "the place passes on without going free";
    }
    EXPECT_EQ(gate.active(), 0u);
    EXPECT_EQ(gate.waiting(), 0u);
}

TEST(AdmissionGateTest, AStoppedWaiterLeavesWithoutDisturbingTheOrder) {
    AdmissionGate gate(1);
    auto holder = gate.acquire({});
    Line line(gate);
    const auto first = line.join(0);
    const auto middle = line.join(1);
    const auto last = line.join(2);
    EXPECT_EQ(gate.position(middle.ticket), 2u);

    EXPECT_TRUE(line.stop(1));
    EXPECT_EQ(gate.waiting(), 2u);
    EXPECT_EQ(gate.position(middle.ticket), std::nullopt);
    EXPECT_EQ(gate.position(first.ticket), 1u);
    EXPECT_EQ(gate.position(last.ticket), 2u);

    holder.release();
    EXPECT_EQ(line.nextAdmitted().first, 0);
    EXPECT_EQ(line.nextAdmitted().first, 2);
}

TEST(AdmissionGateTest, RaisingTheLimitAdmitsAtOnceAndLoweringKeepsHolders) {
    AdmissionGate gate(1);
    auto holder = gate.acquire({});
    Line line(gate);
    line.join(0);
    line.join(1);
    line.join(2);

    gate.setLimit(3);
    auto a = line.nextAdmitted();
    auto b = line.nextAdmitted();
    // Both were admitted at once; they may report in either order.
    EXPECT_EQ(std::minmax(a.first, b.first), std::minmax(0, 1));
    EXPECT_EQ(gate.active(), 3u);

    gate.setLimit(0);  // taken as 1
    EXPECT_EQ(gate.limit(), 1u);
    EXPECT_EQ(gate.active(), 3u) << "holders keep their places";
    holder.release();
    a.second.release();
    EXPECT_EQ(gate.waiting(), 1u) << "nobody is admitted while the holders exceed the limit";
    b.second.release();
    EXPECT_EQ(line.nextAdmitted().first, 2);
}

TEST(AdmissionGateTest, TryAcquireTakesOnlyAFreePlace) {
    AdmissionGate gate(2);
    auto first = gate.tryAcquire();
    auto second = gate.tryAcquire();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(gate.tryAcquire());
    first.reset();
    EXPECT_TRUE(gate.tryAcquire());
}

TEST(AdmissionGateTest, AStoppedCallerNeverGetsASlot) {
    AdmissionGate gate(1);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(gate.acquire(stop.get_token()), Cancelled);
    EXPECT_EQ(gate.active(), 0u);
}

TEST(AdmissionGateTest, AThrowingQueuedCallbackLeavesTheLine) {
    AdmissionGate gate(1);
    auto holder = gate.acquire({});
    EXPECT_THROW(gate.acquire({}, [](AdmissionGate::Queued) { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_EQ(gate.waiting(), 0u);
}

TEST(AdmissionGateTest, ASlotOutlivesItsGate) {
    std::optional<Slot> slot;
    {
        AdmissionGate gate(1);
        slot = gate.acquire({});
    }
    slot.reset();  // must not touch the destroyed gate
}

}  // namespace
}  // namespace tovin
