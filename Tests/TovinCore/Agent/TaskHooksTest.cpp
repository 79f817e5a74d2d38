#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Support/TempDir.h"
#include "TovinCore/Agent/Activity.h"
#include "TovinCore/Agent/Approvals.h"
#include "TovinCore/Agent/TakeOver.h"

namespace tovin {
namespace {

// What one task's hooks answer, read on whatever thread runs this.
struct Seen {
    bool hasAsk = false;
    std::string summaryEcho;
    bool takenOver = false;
    std::shared_ptr<ActivityLog> log;
};

Seen readHooks() {
    Seen seen;
    if (const auto ask = Approvals::ask()) {
        seen.hasAsk = true;
        Approval approval;
        approval.summary = "probe";
        seen.summaryEcho = ask(approval, {}).isApproved() ? "approved" : "declined";
    }
    seen.takenOver = TakeOver::active({});
    seen.log = Activity::log();
    return seen;
}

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
}

TEST_F(TaskHooksTest, TasksOnTwoThreadsSeeOnlyTheirOwnHooks) {
    const auto runTask = [&](bool approves, bool takenOver, std::shared_ptr<ActivityLog> log,
                             Seen& out) {
        return std::thread([=, &out] {
            Approvals::Binding ask([approves](const Approval&, std::stop_token) {
                return approves ? ApprovalAnswer::approvedByClick() : ApprovalAnswer::declined();
            });
            TakeOver::Binding probe([takenOver](std::stop_token) { return takenOver; });
            Activity::Binding audit(log);
            // Work a task carries to a thread of its own still reaches its own task.
            std::jthread child = TaskContext::spawn([&out] { out = readHooks(); });
        });
    };
    const auto firstLog = std::make_shared<ActivityLog>(Uuid::random(), root.path());
    const auto secondLog = std::make_shared<ActivityLog>(Uuid::random(), root.path());
    Seen first;
    Seen second;
    std::thread a = runTask(true, false, firstLog, first);
    std::thread b = runTask(false, true, secondLog, second);
    a.join();
    b.join();

    EXPECT_EQ(first.summaryEcho, "approved");
    EXPECT_FALSE(first.takenOver);
    EXPECT_EQ(first.log, firstLog);
    EXPECT_EQ(second.summaryEcho, "declined");
    EXPECT_TRUE(second.takenOver);
    EXPECT_EQ(second.log, secondLog);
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
