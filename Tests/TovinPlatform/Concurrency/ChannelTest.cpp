#include "TovinPlatform/Concurrency/Channel.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace tovin {
namespace {

using namespace std::chrono_literals;

TEST(ChannelTest, ManySendersKeepEachSendersOrderAndCloseEndsAfterDraining) {
    Channel<std::pair<int, int>> channel;
    constexpr int kSenders = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) {
                channel.send({s, i});
            }
        });
    }
    auto consumer = std::async(std::launch::async, [&] {
        std::map<int, int> nextOf;
        int received = 0;
        while (auto value = channel.receive()) {
            EXPECT_EQ(value->second, nextOf[value->first]++) << "sender " << value->first;
            ++received;
        }
        return received;
    });
    for (auto& sender : senders) {
        sender.join();
    }
    channel.close();
    EXPECT_FALSE(channel.send({9, 9}));
    ASSERT_EQ(consumer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(consumer.get(), kSenders * kEach);
    EXPECT_EQ(channel.receive(), std::nullopt);
}

TEST(ChannelTest, BoundedSendWaitsForRoom) {
    Channel<int> channel(1);
    int first = 1;
    EXPECT_EQ(channel.trySend(std::move(first)), Channel<int>::TrySend::sent);
    int second = 2;
    EXPECT_EQ(channel.trySend(std::move(second)), Channel<int>::TrySend::full);

    auto blocked = std::async(std::launch::async, [&] { return channel.send(3); });
    EXPECT_EQ(channel.receive(), 1);
    ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(blocked.get());
    EXPECT_EQ(channel.receive(), 3);
}

TEST(ChannelTest, TrySendLeavesAValueItCouldNotSendUntouched) {
    Channel<std::unique_ptr<int>> channel(1);
    channel.send(std::make_unique<int>(1));
    auto kept = std::make_unique<int>(2);
    EXPECT_EQ(channel.trySend(std::move(kept)), Channel<std::unique_ptr<int>>::TrySend::full);
    ASSERT_TRUE(kept);
    channel.close();
    EXPECT_EQ(channel.trySend(std::move(kept)), Channel<std::unique_ptr<int>>::TrySend::closed);
    EXPECT_TRUE(kept);
}

TEST(ChannelTest, StopAndCloseWakeBlockedCallers) {
    Channel<int> full(1);
    full.send(0);
    std::stop_source stopSender;
    auto stoppedSend =
        std::async(std::launch::async, [&] { full.send(1, stopSender.get_token()); });
    auto closedSend = std::async(std::launch::async, [&] { return full.send(2); });
    stopSender.request_stop();
    EXPECT_THROW(stoppedSend.get(), Cancelled);
    full.close();
    ASSERT_EQ(closedSend.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(closedSend.get());
    EXPECT_EQ(full.receive(), 0) << "close keeps what was sent before";

    Channel<int> empty;
    std::stop_source stopReceiver;
    auto stoppedReceive =
        std::async(std::launch::async, [&] { return empty.receive(stopReceiver.get_token()); });
    stopReceiver.request_stop();
    EXPECT_THROW(stoppedReceive.get(), Cancelled);
}

TEST(ChannelTest, AStoppedReceiverStillDrainsWhatIsReady) {
    Channel<int> channel;
    channel.send(4);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(channel.receive(stop.get_token()), 4);
    EXPECT_THROW(channel.receive(stop.get_token()), Cancelled);
}

}  // namespace
}  // namespace tovin
