#include "TovinCore/Agent/TaskScope.h"

#include <gtest/gtest.h>

#include <latch>
#include <optional>
#include <thread>

namespace tovin {
namespace {

TEST(TaskScopeTest, OutsideEveryTaskThereIsNoIdAndTheKeyIsAllZero) {
    EXPECT_EQ(TaskScope::id(), std::nullopt);
    EXPECT_EQ(TaskScope::key().string(), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(TaskScope::key(), TaskScope::outside);
}

TEST(TaskScopeTest, InnerBindingsShadowOuterOnesAndEndWithTheirScope) {
    const Uuid task = Uuid::random();
    const Uuid inner = Uuid::random();
    {
        TaskScope::Binding bound(task);
        EXPECT_EQ(TaskScope::id(), task);
        {
            TaskScope::Binding shadow(inner);
            EXPECT_EQ(TaskScope::key(), inner);
            {
                TaskScope::Binding none(std::nullopt);
                EXPECT_EQ(TaskScope::id(), std::nullopt);
                EXPECT_EQ(TaskScope::key(), TaskScope::outside);
            }
            EXPECT_EQ(TaskScope::id(), inner);
        }
        EXPECT_EQ(TaskScope::id(), task);
    }
    EXPECT_EQ(TaskScope::id(), std::nullopt);
}

TEST(TaskScopeTest, TasksRunningAtOnceEachSeeTheirOwnAndTheirChildThreadsInherit) {
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    // Both tasks hold their binding while the other reads, so they truly overlap.
    std::latch bothBound(2);
    std::optional<Uuid> seen[2];
    std::optional<Uuid> seenByChild[2];

    auto run = [&](int slot, Uuid id) {
        TaskScope::Binding bound(id);
        bothBound.arrive_and_wait();
        seen[slot] = TaskScope::id();
        TaskContext::spawn([&] { seenByChild[slot] = TaskScope::id(); }).join();
    };
    std::thread a(run, 0, first);
    std::thread b(run, 1, second);
    a.join();
    b.join();

    EXPECT_EQ(seen[0], first);
    EXPECT_EQ(seen[1], second);
    EXPECT_EQ(seenByChild[0], first);
    EXPECT_EQ(seenByChild[1], second);
}

}  // namespace
}  // namespace tovin
