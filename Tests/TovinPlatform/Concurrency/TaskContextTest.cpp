#include "TovinPlatform/Concurrency/TaskContext.h"

#include "TovinPlatform/Concurrency/OneShot.h"
#include "TovinPlatform/Concurrency/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tovin {
namespace {

// Task-local values of the kind later code declares.
struct TaskScope {
    std::string id;
};
struct Sink {
    std::function<void(const std::string&)> onText;
};

std::optional<std::string> currentTaskId() {
    auto scope = TaskContext::current().get<TaskScope>();
    return scope ? std::optional(scope->id) : std::nullopt;
}

TEST(TaskContextTest, WithMakesANewContextAndLeavesTheOldOneAlone) {
    const TaskContext empty;
    const TaskContext one = empty.with(TaskScope{"one"});
    const TaskContext both = one.with(Sink{});
    const TaskContext replaced = both.with(TaskScope{"two"});
    const TaskContext without = replaced.without<Sink>();

    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(one.get<TaskScope>()->id, "one");
    EXPECT_FALSE(one.has<Sink>());
    EXPECT_EQ(both.get<TaskScope>()->id, "one");
    EXPECT_TRUE(both.has<Sink>());
    EXPECT_EQ(replaced.get<TaskScope>()->id, "two");
    EXPECT_FALSE(without.has<Sink>());
    EXPECT_EQ(without.get<TaskScope>()->id, "two");
}

TEST(TaskContextTest, ScopesNestAndRestoreThePreviousContext) {
    EXPECT_EQ(currentTaskId(), std::nullopt);
    {
        TaskContext::Scope outer(TaskContext().with(TaskScope{"outer"}));
        EXPECT_EQ(currentTaskId(), "outer");
        {
            TaskContext::Scope inner(TaskContext::current().without<TaskScope>());
            EXPECT_EQ(currentTaskId(), std::nullopt);
        }
        EXPECT_EQ(currentTaskId(), "outer");
    }
    EXPECT_EQ(currentTaskId(), std::nullopt);
}

TEST(TaskContextTest, SpawnCarriesTheContextAndAPlainThreadSeesNone) {
    TaskContext::Scope bound(TaskContext().with(TaskScope{"task-1"}));

    std::optional<std::string> seenBySpawn;
    TaskContext::spawn([&] { seenBySpawn = currentTaskId(); }).join();
    EXPECT_EQ(seenBySpawn, "task-1");

    std::optional<std::string> seenByPlain = "unset";
    std::thread([&] { seenByPlain = currentTaskId(); }).join();
    EXPECT_EQ(seenByPlain, std::nullopt);
}

TEST(TaskContextTest, SpawnHandsTheThreadItsStopToken) {
    auto [outcome, report] = OneShot<std::optional<std::string>>::make();
    TaskContext::Scope bound(TaskContext().with(TaskScope{"task-2"}));
    std::jthread worker = TaskContext::spawn([report = report](std::stop_token stop) mutable {
        auto [never, keep] = OneShot<void>::make();
        try {
            never.wait(stop);
        } catch (const Cancelled&) {
            report.resume(currentTaskId());
        }
    });
    worker.request_stop();
    EXPECT_EQ(outcome.wait(), "task-2");
}

TEST(TaskContextTest, BindCarriesTheContextIntoAnotherThreadsWork) {
    SerialQueue queue;
    std::function<std::optional<std::string>()> job;
    {
        TaskContext::Scope bound(TaskContext().with(TaskScope{"task-3"}));
        job = TaskContext::current().bind([] { return currentTaskId(); });
    }
    EXPECT_EQ(queue.submit(job).get(), "task-3");
    EXPECT_EQ(queue.submit([] { return currentTaskId(); }).get(), std::nullopt)
        << "the queue's thread is left as it was";
}

TEST(TaskContextTest, AValueLivesWhileAThreadUnderItStillRuns) {
    auto [go, letGo] = OneShot<void>::make();
    auto [heard, hear] = OneShot<std::string>::make();
    std::weak_ptr<const Sink> watched;
    std::jthread worker;
    {
        TaskContext::Scope bound(TaskContext().with(
            Sink{[hear = hear](const std::string& text) mutable { hear.resume(text); }}));
        watched = TaskContext::current().get<Sink>();
        worker = TaskContext::spawn([&go = go] {
            go.wait();
            TaskContext::current().get<Sink>()->onText("draft");
        });
    }
    hear = {};
    EXPECT_FALSE(watched.expired()) << "the scope ended but the spawned thread still holds it";
    letGo.resume();
    EXPECT_EQ(heard.wait(), "draft");
    worker.join();
    EXPECT_TRUE(watched.expired());
}

}  // namespace
}  // namespace tovin
