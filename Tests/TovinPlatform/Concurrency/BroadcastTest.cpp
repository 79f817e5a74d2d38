#include "TovinPlatform/Concurrency/Broadcast.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

namespace tovin {
namespace {

using namespace std::chrono_literals;

// A whole copy of one task, as the update stream carries it.
struct Snapshot {
    std::string task;
    int version = 0;
    bool operator==(const Snapshot&) const = default;
};

using SnapshotStream = Broadcast<Snapshot, std::string>;

SnapshotStream makeStream() {
    return SnapshotStream([](const Snapshot& s) { return s.task; });
}

template <class Subscription>
auto drain(Subscription& subscription) {
    std::vector<typename decltype(subscription.tryNext())::value_type> out;
    while (auto value = subscription.tryNext()) {
        out.push_back(*value);
    }
    return out;
}

TEST(BroadcastTest, DroppingOneSubscriptionLeavesTheOtherServed) {
    Broadcast<int> broadcast;
    auto kept = broadcast.subscribe();
    std::optional<Broadcast<int>::Subscription> dropped = broadcast.subscribe();
    broadcast.publish(1);
    EXPECT_EQ(broadcast.subscribers(), 2u);

    dropped.reset();
    EXPECT_EQ(broadcast.subscribers(), 1u);
    broadcast.publish(2);

    auto reader = std::async(std::launch::async, [&] {
        std::vector<int> got;
        while (auto value = kept.next()) {
            got.push_back(*value);
        }
        return got;
    });
    broadcast.publish(3);
    broadcast.finish();
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reader.get(), (std::vector<int>{1, 2, 3}));
}

TEST(BroadcastTest, SubscriptionsSeeOnlyWhatIsPublishedAfterThem) {
    Broadcast<int> broadcast;
    auto early = broadcast.subscribe();
    broadcast.publish(1);
    auto late = broadcast.subscribe();
    broadcast.publish(2);
    EXPECT_EQ(drain(early), (std::vector<int>{1, 2}));
    EXPECT_EQ(drain(late), (std::vector<int>{2}));
}

TEST(BroadcastTest, StalledSubscriberKeepsNewestPerKeyInFirstArrivalOrder) {
    auto stream = makeStream();
    auto stalled = stream.subscribe();
    auto prompt = stream.subscribe();
    std::vector<Snapshot> promptGot;
    for (const Snapshot& s : {Snapshot{"A", 1}, Snapshot{"B", 1}, Snapshot{"A", 2},
                              Snapshot{"C", 1}, Snapshot{"B", 2}, Snapshot{"A", 3}}) {
        stream.publish(s);
        promptGot.push_back(*prompt.tryNext());
    }
    EXPECT_EQ(promptGot.size(), 6u) << "a reader that keeps up loses nothing";
    EXPECT_EQ(stalled.pending(), 3u);
    EXPECT_EQ(drain(stalled), (std::vector<Snapshot>{{"A", 3}, {"B", 2}, {"C", 1}}));
    EXPECT_EQ(stalled.dropped(), 0u);
}

TEST(BroadcastTest, AKeyReadOutOfTheBufferStartsAgainAtTheBack) {
    auto stream = makeStream();
    auto sub = stream.subscribe();
    stream.publish({"A", 1});
    stream.publish({"B", 1});
    EXPECT_EQ(sub.tryNext(), (Snapshot{"A", 1}));
    stream.publish({"A", 2});
    stream.publish({"B", 2});
    EXPECT_EQ(drain(sub), (std::vector<Snapshot>{{"B", 2}, {"A", 2}}));
}

TEST(BroadcastTest, BoundedFifoDropsTheOldestAndCountsIt) {
    Broadcast<int> broadcast(2);
    auto sub = broadcast.subscribe();
    for (int i = 1; i <= 5; ++i) {
        broadcast.publish(i);
    }
    EXPECT_EQ(sub.dropped(), 3u);
    EXPECT_EQ(drain(sub), (std::vector<int>{4, 5}));
}

TEST(BroadcastTest, FinishEndsSubscriptionsAfterDraining) {
    Broadcast<int> broadcast;
    auto sub = broadcast.subscribe();
    auto waiting = broadcast.subscribe();
    auto blocked = std::async(std::launch::async, [&] { return waiting.next(); });
    broadcast.publish(1);
    broadcast.finish();
    ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(blocked.get(), 1);
    EXPECT_EQ(waiting.next(), std::nullopt);

    EXPECT_FALSE(broadcast.publish(2));
    EXPECT_EQ(sub.next(), 1);
    EXPECT_EQ(sub.next(), std::nullopt);
    auto tooLate = broadcast.subscribe();
    EXPECT_EQ(tooLate.next(), std::nullopt);
}

TEST(BroadcastTest, StopWakesAWaitingReaderWithCancelled) {
    Broadcast<int> broadcast;
    auto sub = broadcast.subscribe();
    std::stop_source stop;
    auto reader = std::async(std::launch::async, [&] { return sub.next(stop.get_token()); });
    stop.request_stop();
    EXPECT_THROW(reader.get(), Cancelled);
    broadcast.publish(1);
    EXPECT_EQ(sub.tryNext(), 1) << "the subscription stays open after a stopped read";
}

TEST(BroadcastTest, ASubscriptionOutlivesItsBroadcast) {
    std::optional<Broadcast<int>::Subscription> sub;
    {
        Broadcast<int> broadcast;
        sub = broadcast.subscribe();
        broadcast.publish(1);
    }
    EXPECT_EQ(sub->next(), 1);
    EXPECT_EQ(sub->next(), std::nullopt);
}

}  // namespace
}  // namespace tovin
