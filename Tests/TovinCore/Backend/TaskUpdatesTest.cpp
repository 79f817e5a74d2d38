#include "TovinCore/Backend/TaskUpdates.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace tovin {
namespace {

TovinTask makeTask(const Uuid& id, std::string status) {
    return TovinTask(id, "Find a train to Florence", "Train to Florence", TaskState::running,
                     std::move(status), {}, std::nullopt, {}, Date(700'000'000), std::nullopt);
}

TEST(TaskUpdatesTest, StalledStreamKeepsOnlyTheNewestCopyOfEachTaskInFirstArrivalOrder) {
    TaskUpdates updates;
    auto stalled = updates.subscribe();
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();

    for (int i = 0; i < 1000; ++i) {
        updates.publish(makeTask(i % 2 == 0 ? first : second, "Writing " + std::to_string(i)));
    }

    EXPECT_EQ(stalled.pending(), 2u);
    auto a = stalled.tryNext();
    auto b = stalled.tryNext();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->id(), first);
    EXPECT_EQ(a->status, "Writing 998");
    EXPECT_EQ(b->id(), second);
    EXPECT_EQ(b->status, "Writing 999");
    EXPECT_FALSE(stalled.tryNext());
    EXPECT_EQ(stalled.dropped(), 0u);
}

TEST(TaskUpdatesTest, ReaderThatKeepsUpSeesEveryCopyInPublishingOrder) {
    TaskUpdates updates;
    auto stream = updates.subscribe();
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();

    updates.publish(makeTask(first, "one"));
    EXPECT_EQ(stream.tryNext()->status, "one");
    updates.publish(makeTask(second, "two"));
    EXPECT_EQ(stream.tryNext()->status, "two");
    updates.publish(makeTask(first, "three"));
    EXPECT_EQ(stream.tryNext()->status, "three");
}

TEST(TaskUpdatesTest, StreamsSeeOnlyLaterChangesEachAsItsOwnWholeCopy) {
    TaskUpdates updates;
    const Uuid id = Uuid::random();
    updates.publish(makeTask(id, "before"));

    auto one = updates.subscribe();
    auto two = updates.subscribe();
    EXPECT_FALSE(one.tryNext());

    TovinTask changed = makeTask(id, "after");
    changed.steps.push_back(TaskStep{
        .id = Uuid::random(), .text = "Opened the timetable", .status = TaskStep::Status::done});
    updates.publish(changed);

    auto fromOne = one.tryNext();
    auto fromTwo = two.tryNext();
    ASSERT_TRUE(fromOne && fromTwo);
    EXPECT_EQ(*fromOne, changed);
    EXPECT_EQ(*fromTwo, changed);
    fromOne->status = "edited by one reader";
    EXPECT_EQ(*fromTwo, changed);
}

TEST(TaskUpdatesTest, DroppingAStreamForgetsIt) {
    TaskUpdates updates;
    {
        auto stream = updates.subscribe();
        EXPECT_EQ(updates.subscribers(), 1u);
    }
    EXPECT_EQ(updates.subscribers(), 0u);
}

TEST(TaskUpdatesTest, WaitingReaderWakesForAPublishAndEndsAfterFinish) {
    TaskUpdates updates;
    auto stream = updates.subscribe();
    const Uuid id = Uuid::random();
    std::thread publisher([&] {
        updates.publish(makeTask(id, "from another thread"));
        updates.finish();
    });
    auto received = stream.next();
    publisher.join();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->status, "from another thread");
    EXPECT_FALSE(stream.next());
}

}  // namespace
}  // namespace tovin
