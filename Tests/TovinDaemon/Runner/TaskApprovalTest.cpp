#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TovinCore/Agent/Activity.h"
#include "TovinCore/Agent/Approvals.h"
#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Agent/TakeOver.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinDaemon/Runner/RunnerFixture.h"
#include "TovinPlatform/Concurrency/TaskContext.h"

namespace tovin {
namespace {

using test::runnerIdA;
using test::runnerIdB;
using Kind = Approval::Kind;

class TaskApprovalTest : public test::RunnerFixture {
  protected:
    // Asks `approval` inside the held run of `request`; the answer lands in `answer`.
    std::future<void> ask(const std::string& request, const Approval& approval,
                          std::optional<ApprovalAnswer>& answer) {
        return loop.perform(
            request, [&answer, approval](const TaskLoop::Hooks& hooks, std::stop_token stop) {
                answer = hooks.ask(approval, stop);
            });
    }
    std::set<Kind> approvedKinds(const std::string& request) {
        std::set<Kind> kinds;
        auto work = loop.perform(request, [&](const TaskLoop::Hooks& hooks, std::stop_token) {
            kinds = hooks.approved();
        });
        finish(work);
        return kinds;
    }
};

Approval approvalOf(Kind kind, std::string summary = "Pay 20 EUR") {
    return Approval{Uuid::random(), kind, std::move(summary), {"to: shop.example"}};
}

TEST_F(TaskApprovalTest, AnAnswerSettlesTheApprovalItNamesAndLeavesADecisionStep) {
    struct Case {
        std::string name;
        ApprovalAnswer answer;
        std::optional<bool> decision;  // none: no step
        bool recorded;                 // the kind counts as approved from now on
    };
    const std::vector<Case> cases{
        {"a click", ApprovalAnswer::approvedByClick(), true, true},
        {"a spoken yes with the card shown", ApprovalAnswer::approvedByVoice(true), true, true},
        {"a spoken yes with the card hidden", ApprovalAnswer::approvedByVoice(false), false, false},
        {"a no", ApprovalAnswer::declined(), false, false},
        {"a stop", ApprovalAnswer::stopped(), std::nullopt, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        loop = test::ScriptedLoop();
        auto runner = makeRunner();
        auto stream = runner->updates();
        runner->start("buy", {}, std::nullopt, std::nullopt, runnerIdA);
        const Approval approval = approvalOf(Kind::buy);
        std::optional<ApprovalAnswer> answer;
        auto asked = ask("buy", approval, answer);
        const TovinTask waiting = nextIn(stream, runnerIdA, TaskState::needsYou);
        EXPECT_EQ(waiting.status, "Pay 20 EUR");
        EXPECT_EQ(waiting.help, HelpRequest::approval(approval));

        // A late yes to an earlier question (a double click) must not settle this one.
        runner->answer(runnerIdA, Uuid::random(), ApprovalAnswer::approvedByClick());
        runner->answer(runnerIdA, approval.id, row.answer);
        finish(asked);
        EXPECT_EQ(answer, row.answer);
        const TovinTask after = *runner->task(runnerIdA);
        EXPECT_EQ(after.state, TaskState::running);
        EXPECT_EQ(after.help, std::nullopt);
        if (row.decision) {
            ASSERT_EQ(after.steps.size(), 1u);
            ASSERT_TRUE(after.steps[0].decision);
            EXPECT_EQ(after.steps[0].decision->approved, *row.decision);
            EXPECT_EQ(after.steps[0].decision->destination, "shop.example");
            EXPECT_EQ(after.steps[0].text, std::string(after.steps[0].decision->line()));
        } else {
            EXPECT_TRUE(after.steps.empty());
        }
        EXPECT_EQ(approvedKinds("buy").contains(Kind::buy), row.recorded);
        loop.releaseAll();
    }
}

TEST_F(TaskApprovalTest, AGoOnlineGrantLastsForOneRunUnlessTheRunWasStopped) {
    loop = test::ScriptedLoop();
    auto runner = makeRunner();
    auto stream = runner->updates();
    runner->start("browse", {}, std::nullopt, std::nullopt, runnerIdA);

    const auto askOnline = [&](const std::string& request) {
        std::optional<ApprovalAnswer> answer;
        const Approval approval = approvalOf(Kind::internet, "Go online");
        auto asked = ask(request, approval, answer);
        // Either the answer comes at once or the task turns to the person.
        while (asked.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            if (runner->task(runnerIdA)->state == TaskState::needsYou) {
                runner->answer(runnerIdA, approval.id, ApprovalAnswer::approvedByClick());
                finish(asked);
                return std::pair(true, *answer);
            }
            if (deadline.token().stop_requested()) {
                throw Cancelled("neither answered nor asked");
            }
        }
        finish(asked);
        return std::pair(false, *answer);
    };
    const std::pair asked{true, ApprovalAnswer::approvedByClick()};
    const std::pair granted{false, ApprovalAnswer::approvedByClick()};

    EXPECT_EQ(askOnline("browse"), asked);
    EXPECT_EQ(askOnline("browse"), granted);
    EXPECT_EQ(runner->task(runnerIdA)->steps.size(), 1u);  // the second one left no step
    loop.release("browse");
    runner->wait(runnerIdA, deadline.token());

    // A finished run takes the grant with it.
    runner->followUp(runnerIdA, "more", {}, std::nullopt, std::nullopt);
    loop.waitForRuns(2, deadline.token());
    const std::string followUpRequest = loop.requests().at(1);
    EXPECT_EQ(askOnline(followUpRequest), asked);

    // A stopped one keeps it.
    runner->stop(runnerIdA);
    runner->wait(runnerIdA, deadline.token());
    runner->resume(runnerIdA, std::nullopt);
    loop.waitForRuns(3, deadline.token());
    EXPECT_EQ(askOnline(loop.requests().at(2)), granted);
    loop.releaseAll();
}

TEST_F(TaskApprovalTest, AStandingYesAnswersOnlyTheKindsThatAllowOne) {
    TaskRunner::Setup parts = setup();
    parts.standing = [](Kind) { return true; };
    auto runner = makeRunner(std::move(parts));
    runner->start("act", {}, std::nullopt, std::nullopt, runnerIdA);
    for (const Kind kind : Approval::allKinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        std::optional<ApprovalAnswer> answer;
        const Approval approval = approvalOf(kind);
        auto asked = ask("act", approval, answer);
        const bool standing = kind == Kind::useChrome || kind == Kind::internet;
        if (!standing) {
            while (runner->task(runnerIdA)->state != TaskState::needsYou) {
                std::this_thread::yield();
                ASSERT_FALSE(deadline.token().stop_requested());
            }
            runner->answer(runnerIdA, approval.id, ApprovalAnswer::declined());
        }
        finish(asked);
        EXPECT_EQ(answer,
                  standing ? ApprovalAnswer::approvedByClick() : ApprovalAnswer::declined());
        EXPECT_EQ(approvedKinds("act").contains(kind), standing);
    }
    loop.releaseAll();
}

TEST_F(TaskApprovalTest, AStoppedOrRemovedTaskIsAnsweredAtOnceAndShowsNothing) {
    for (const bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "removed" : "stopped");
        loop = test::ScriptedLoop();
        auto runner = makeRunner();
        runner->start("pay", {}, std::nullopt, std::nullopt, runnerIdA);
        std::latch gone(1);
        std::optional<ApprovalAnswer> answer;
        std::optional<bool> helped;
        auto late = loop.perform("pay", [&](const TaskLoop::Hooks& hooks, std::stop_token stop) {
            gone.wait();
            answer = hooks.ask(approvalOf(Kind::buy), stop);
            helped = hooks.help(HelpRequest::login("bank.example"), stop);
        });
        loop.waitForRuns(1, deadline.token());
        auto stream = runner->updates();
        if (removed) {
            runner->remove(runnerIdA);
        } else {
            runner->stop(runnerIdA);
        }
        gone.count_down();
        finish(late);
        EXPECT_EQ(answer, ApprovalAnswer::stopped());
        EXPECT_EQ(helped, false);
        runner->wait(runnerIdA, deadline.token());
        while (auto copy = stream.tryNext()) {
            EXPECT_EQ(copy->state, TaskState::stopped);
            EXPECT_EQ(copy->help, std::nullopt);
        }
    }
}

TEST_F(TaskApprovalTest, AStopEndsEveryWaitForThePersonAndThePlacePassesOn) {
    enum class Wait { approval, help, handBack };
    for (const Wait wait : {Wait::approval, Wait::help, Wait::handBack}) {
        SCOPED_TRACE(static_cast<int>(wait));
        loop = test::ScriptedLoop({}, TaskEvent::finished("Paid"));
        recipes = std::make_shared<test::KeptRecipes>();
        episodes = std::make_shared<test::KeptEpisodes>();
        test::EndHooks ends;
        TaskRunner::Setup parts = setup();
        parts.maxRunning = 1;
        parts.onEnd = ends.hook();
        auto runner = makeRunner(std::move(parts));
        auto stream = runner->updates();
        runner->start("pay", {}, std::nullopt, std::nullopt, runnerIdA);
        runner->start("next", {}, std::nullopt, std::nullopt, runnerIdB);
        if (wait == Wait::handBack) {
            runner->takeOver(runnerIdA);
        }
        std::optional<ApprovalAnswer> answer;
        std::optional<bool> helped;
        std::optional<bool> pausedForTheHandBack;
        auto waiting = loop.perform("pay", [&](const TaskLoop::Hooks& hooks, std::stop_token stop) {
            hooks.record(RecipeStep{std::nullopt, true, "Signed in"});
            switch (wait) {
                case Wait::approval:
                    answer = hooks.ask(approvalOf(Kind::buy), stop);
                    break;
                case Wait::help:
                    helped = hooks.help(HelpRequest::login("bank.example"), stop);
                    break;
                case Wait::handBack:
                    hooks.emit(TaskEvent::log("Looking"));
                    pausedForTheHandBack = hooks.checkpoint(stop);
                    break;
            }
        });
        if (wait != Wait::handBack) {
            nextIn(stream, runnerIdA, TaskState::needsYou);
        } else {
            nextWhere(stream, runnerIdA,
                      [](const TovinTask& task) { return task.log.has_value(); });
        }
        runner->stop(runnerIdA);
        finish(waiting);
        runner->wait(runnerIdA, deadline.token());
        switch (wait) {
            case Wait::approval:
                EXPECT_EQ(answer, ApprovalAnswer::stopped());
                break;
            case Wait::help:
                EXPECT_EQ(helped, false);
                break;
            case Wait::handBack:
                // Whether the step came before the stop or after it, it does not wait.
                EXPECT_TRUE(pausedForTheHandBack.has_value());
                break;
        }
        EXPECT_EQ(runner->task(runnerIdA)->state, TaskState::stopped);
        EXPECT_EQ(runner->isTakenOver(runnerIdA), false);
        EXPECT_TRUE(recipes->saved().empty());
        EXPECT_TRUE(episodes->episodes().empty());
        ends.waitFor(1, deadline.token());
        EXPECT_EQ(ends.ends().at(0), std::pair(runnerIdA, false));
        loop.waitForRuns(2, deadline.token());
        EXPECT_EQ(loop.requests().at(1), "next");
        loop.releaseAll();
    }
}

TEST_F(TaskApprovalTest, TwoTasksAtOnceEachHearOnlyTheirOwn) {
    auto runner = makeRunner();
    runner->start("alpha", {}, std::nullopt, std::nullopt, runnerIdA);
    runner->start("beta", {}, std::nullopt, std::nullopt, runnerIdB);
    loop.waitForRuns(2, deadline.token());
    runner->takeOver(runnerIdB);

    struct Heard {
        std::optional<Uuid> scope;
        bool takenOver = false;
        bool activityLog = false;
        std::optional<ApprovalAnswer> answer;
    };
    const auto speak = [&](const std::string& request, const Uuid& id, Heard& heard) {
        return loop.perform(
            request, [&, request](const TaskLoop::Hooks&, std::stop_token stop) {
                Narration::say(TaskEvent::status(request + " narrates"));
                // A thread the loop starts carries the task's values along.
                auto helper = TaskContext::spawn([&, request, stop] {
                    heard.scope = TaskScope::id();
                    heard.takenOver = TakeOver::active(stop);
                    heard.activityLog = Activity::log() != nullptr;
                    Narration::say(TaskEvent::log(request + " from a helper thread"));
                    if (const auto ask = Approvals::ask()) {
                        heard.answer = ask(approvalOf(Kind::send, request + " sends"), stop);
                    }
                });
                helper.join();
            });
    };
    Heard alpha;
    Heard beta;
    auto alphaSpeaks = speak("alpha", runnerIdA, alpha);
    auto betaSpeaks = speak("beta", runnerIdB, beta);
    for (const auto& [id, name] : {std::pair(runnerIdA, "alpha"), std::pair(runnerIdB, "beta")}) {
        while (runner->task(id)->state != TaskState::needsYou) {
            std::this_thread::yield();
            ASSERT_FALSE(deadline.token().stop_requested());
        }
        const TovinTask asking = *runner->task(id);
        EXPECT_EQ(asking.status, std::string(name) + " sends");
        const auto* approval = asking.help->as<HelpRequest::ApprovalNeeded>();
        ASSERT_NE(approval, nullptr);
        runner->answer(
            id, approval->approval.id,
            id == runnerIdA ? ApprovalAnswer::approvedByClick() : ApprovalAnswer::declined());
    }
    finish(alphaSpeaks);
    finish(betaSpeaks);
    EXPECT_EQ(alpha.scope, runnerIdA);
    EXPECT_EQ(beta.scope, runnerIdB);
    EXPECT_FALSE(alpha.takenOver);
    EXPECT_TRUE(beta.takenOver);
    EXPECT_TRUE(alpha.activityLog && beta.activityLog);
    EXPECT_EQ(alpha.answer, ApprovalAnswer::approvedByClick());
    EXPECT_EQ(beta.answer, ApprovalAnswer::declined());

    runner->handBack(runnerIdB);
    runner->handBack(runnerIdA);  // never taken over: "Continuing", and no audit line
    loop.releaseAll();
    runner->wait(runnerIdA, deadline.token());
    runner->wait(runnerIdB, deadline.token());
    for (const auto& [id, name] : {std::pair(runnerIdA, "alpha"), std::pair(runnerIdB, "beta")}) {
        const TovinTask task = *runner->task(id);
        const std::string other = id == runnerIdA ? "beta" : "alpha";
        ASSERT_TRUE(task.log);
        std::vector<std::string> lines;
        for (const auto& line : *task.log) {
            lines.push_back(line.text);
        }
        EXPECT_EQ(lines, std::vector<std::string>{std::string(name) + " from a helper thread"});
        for (const TaskStep& step : task.steps) {
            EXPECT_EQ(step.text.find(other), std::string::npos);
        }
    }
    EXPECT_TRUE(auditLines(runnerIdA).empty());
    const auto betaAudit = auditLines(runnerIdB);
    ASSERT_EQ(betaAudit.size(), 2u);
    EXPECT_NE(betaAudit[0].find("\"actor\":\"person\""), std::string::npos);
    EXPECT_NE(betaAudit[0].find("\"tool\":\"take over\""), std::string::npos);
    EXPECT_NE(betaAudit[0].find("\"outcome\":\"started\""), std::string::npos);
    EXPECT_NE(betaAudit[1].find("\"tool\":\"hand back\""), std::string::npos);
    EXPECT_NE(betaAudit[1].find("\"outcome\":\"ended\""), std::string::npos);
}

TEST_F(TaskApprovalTest, ATakeOverEndsWithTheRun) {
    TaskRunner::Setup parts = setup();
    parts.maxRunning = 1;
    auto runner = makeRunner(std::move(parts));
    runner->start("blocker", {}, std::nullopt, std::nullopt, runnerIdB);
    runner->start("draft", {}, std::nullopt, std::nullopt, runnerIdA);
    // A queued task can be taken over: its first step then waits for the hand-back.
    runner->takeOver(runnerIdA);
    EXPECT_TRUE(runner->isTakenOver(runnerIdA));
    EXPECT_EQ(runner->task(runnerIdA)->status, "You\u2019re in control");
    loop.release("blocker");
    loop.waitForRuns(2, deadline.token());
    // The step's own stop ends its wait at once, so what it answers shows only whether it had to
    // wait: it did, as the person still holds the computer.
    std::optional<bool> paused;
    std::stop_source looked;
    looked.request_stop();
    auto firstStep = loop.perform("draft", [&](const TaskLoop::Hooks& hooks, std::stop_token) {
        paused = hooks.checkpoint(looked.get_token());
    });
    finish(firstStep);
    EXPECT_EQ(paused, true);
    EXPECT_TRUE(runner->isTakenOver(runnerIdA));
    runner->handBack(runnerIdA);
    EXPECT_EQ(runner->task(runnerIdA)->status, "Continuing");

    // Taken over again, then the task finishes: the next run must not wait for a hand-back
    // nobody can see, and a late hand-back keeps the answer.
    runner->takeOver(runnerIdA);
    loop.release("draft");
    runner->wait(runnerIdA, deadline.token());
    EXPECT_FALSE(runner->isTakenOver(runnerIdA));
    runner->handBack(runnerIdA);
    EXPECT_EQ(runner->task(runnerIdA)->status, "Done");
    EXPECT_EQ(auditLines(runnerIdA).size(), 3u);  // take over, hand back, take over

    runner->followUp(runnerIdA, "shorter", {}, std::nullopt, std::nullopt);
    loop.waitForRuns(3, deadline.token());
    std::optional<bool> pausedAgain;
    auto next = loop.perform(loop.requests().at(2),
                             [&](const TaskLoop::Hooks& hooks, std::stop_token stop) {
                                 pausedAgain = hooks.checkpoint(stop);
                             });
    finish(next);
    EXPECT_EQ(pausedAgain, false);
    loop.releaseAll();
}

}  // namespace
}  // namespace tovin
