#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Support/TempDir.h"
#include "TovinCore/Agent/Activity.h"
#include "TovinCore/Agent/Approvals.h"
#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Agent/TakeOver.h"
#include "TovinCore/Task/TaskEvent.h"

namespace tovin {
namespace {

// What one task's hooks answer, read on whatever thread runs this.
struct Seen {
    bool hasAsk = false;
    std::string answer;
    bool takenOver = false;
    std::shared_ptr<ActivityLog> log;
};

Seen readHooks() {
    Seen seen;
    if (const auto ask = Approvals::ask()) {
        seen.hasAsk = true;
        seen.answer = ask(Approval{}, {}).isApproved() ? "approved" : "declined";
    }
    seen.takenOver = TakeOver::active({});
    seen.log = Activity::log();
    return seen;
}

// The events one task's sink was given.
struct Narrated {
    std::mutex mutex;
    std::vector<TaskEvent> events;
};

class TaskHooksTest : public ::testing::Test {
  protected:
    test::TempDir root;
};

TEST_F(TaskHooksTest, OutsideEveryBindingNothingIsBound) {
    const Seen seen = readHooks();
    EXPECT_FALSE(seen.hasAsk);
    EXPECT_FALSE(seen.takenOver);
    EXPECT_EQ(seen.log, nullptr);
    EXPECT_FALSE(TakeOver::isActive());
    EXPECT_FALSE(Narration::sink());
    EXPECT_NO_THROW(Narration::say(TaskEvent::status("Reading")));  // dropped
}

TEST_F(TaskHooksTest, TasksOnTwoThreadsSeeOnlyTheirOwnHooks) {
    const auto runTask = [](bool approves, bool takenOver, std::shared_ptr<ActivityLog> log,
                            Seen& seen, Narrated& narrated) {
        return std::thread([=, &seen, &narrated] {
            Approvals::Binding ask([approves](const Approval&, std::stop_token) {
                return approves ? ApprovalAnswer::approvedByClick() : ApprovalAnswer::declined();
            });
            TakeOver::Binding probe([takenOver](std::stop_token) { return takenOver; });
            Activity::Binding audit(log);
            Narration::Binding sink([&narrated](const TaskEvent& event) {
                std::lock_guard lock(narrated.mutex);
                narrated.events.push_back(event);
            });
            // Work a task carries to a thread of its own still reaches its own task.
            std::jthread child = TaskContext::spawn([&seen] {
                seen = readHooks();
                Narration::say(TaskEvent::status(seen.answer));
            });
        });
    };
    const auto firstLog = std::make_shared<ActivityLog>(Uuid::random(), root.path());
    const auto secondLog = std::make_shared<ActivityLog>(Uuid::random(), root.path());
    Seen first;
    Seen second;
    Narrated firstNarrated;
    Narrated secondNarrated;
    std::thread a = runTask(true, false, firstLog, first, firstNarrated);
    std::thread b = runTask(false, true, secondLog, second, secondNarrated);
    a.join();
    b.join();

    EXPECT_EQ(first.answer, "approved");
    EXPECT_FALSE(first.takenOver);
    EXPECT_EQ(first.log, firstLog);
    EXPECT_EQ(firstNarrated.events, std::vector<TaskEvent>{TaskEvent::status("approved")});
    EXPECT_EQ(second.answer, "declined");
    EXPECT_TRUE(second.takenOver);
    EXPECT_EQ(second.log, secondLog);
    EXPECT_EQ(secondNarrated.events, std::vector<TaskEvent>{TaskEvent::status("declined")});
    EXPECT_FALSE(readHooks().hasAsk);  // this thread never bound anything
}

TEST_F(TaskHooksTest, AnInnerBindingShadowsAndTheOuterComesBack) {
    const auto log = std::make_shared<ActivityLog>(Uuid::random(), root.path());
    Activity::Binding outer(log);
    TakeOver::Binding probe([](std::stop_token) { return true; });
    {
        Activity::Binding none(nullptr);
        TakeOver::Binding notTaken([](std::stop_token) { return false; });
        EXPECT_EQ(Activity::log(), nullptr);
        EXPECT_FALSE(TakeOver::active({}));
    }
    EXPECT_EQ(Activity::log(), log);
    EXPECT_TRUE(TakeOver::active({}));
}

}  // namespace
}  // namespace tovin
