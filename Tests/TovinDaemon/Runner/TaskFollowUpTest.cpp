#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TovinDaemon/Runner/RunnerFixture.h"

namespace tovin {
namespace {

using test::runnerIdA;

class TaskFollowUpTest : public test::RunnerFixture {
  protected:
    // Runs "book" once to its end, emitting `steps`, and returns the runner.
    std::shared_ptr<TaskRunner> endedTask(const std::vector<TaskStep>& steps, TaskEvent final) {
        loop = test::ScriptedLoop({}, std::move(final));
        auto runner = makeRunner();
        runner->start("book", {}, std::nullopt, std::nullopt, runnerIdA);
        auto work = loop.perform("book", [&](const TaskLoop::Hooks& hooks, std::stop_token) {
            for (const TaskStep& step : steps) {
                hooks.emit(TaskEvent::step(step));
            }
        });
        finish(work);
        loop.release("book");
        runner->wait(runnerIdA, deadline.token());
        return runner;
    }
};

TaskStep followUpStep(std::string text, TaskStep::Sender sender,
                      TaskStep::Status status = TaskStep::Status::done) {
    TaskStep step;
    step.id = Uuid::random();
    step.text = std::move(text);
    step.status = status;
    step.sender = sender;
    return step;
}

using Sender = TaskStep::Sender;

TEST_F(TaskFollowUpTest, RunningAnEndedTaskAgainHandsTheRunTheRightRequest) {
    std::vector<TaskStep> twentyDone;
    for (int i = 0; i < 20; ++i) {
        twentyDone.push_back(followUpStep("Step " + std::to_string(i), Sender::assistant));
    }
    std::string lastFifteen;
    for (int i = 5; i < 20; ++i) {
        lastFifteen += (i > 5 ? "; Step " : "Step ") + std::to_string(i);
    }
    const std::vector<TaskStep> chat{followUpStep("window seat", Sender::person),
                                     followUpStep("Opened the site", Sender::assistant),
                                     followUpStep("Which day?", Sender::message)};
    const TaskEvent booked = TaskEvent::finished(
        "Booked", {TaskResult{Uuid::random(), TaskResult::Kind::link, "Ticket", std::nullopt},
                   TaskResult{Uuid::random(), TaskResult::Kind::file, "Receipt", std::nullopt}});
    struct Case {
        std::string name;
        std::vector<TaskStep> steps;
        TaskEvent final;
        std::function<void(TaskRunner&)> again;
        std::optional<std::string> handed;  // none: nothing happens
        std::vector<std::pair<Sender, std::string>> added = {};
        std::string status = "Getting started";
        bool resultsKept = true;
    };
    const std::vector<Case> cases{
        {"a follow-up to a finished task",
         chat,
         booked,
         [](TaskRunner& runner) {
             runner.followUp(runnerIdA, " \n Also a hotel\t\n", {}, std::nullopt,
                             std::string("Work in ~/Trips"));
         },
         "Earlier in this conversation:\n- The person asked: book\n- The person said: window "
         "seat\n- You said: Which day?\n- Your last answer: Booked\n- Results: Ticket, "
         "Receipt\nNow the person says: Also a hotel\nWork in ~/Trips",
         {{Sender::message, "Booked"}, {Sender::person, "Also a hotel"}}},
        {"a follow-up to a failed task",
         chat,
         TaskEvent::failed("No seats"),
         [](TaskRunner& runner) {
             runner.followUp(runnerIdA, "Try Friday", {}, std::nullopt, std::nullopt);
         },
         "Earlier in this conversation:\n- The person asked: book\n- The person said: window "
         "seat\n- You said: Which day?\n- Your last answer: No seats\nNow the person says: Try "
         "Friday",
         {{Sender::person, "Try Friday"}}},
        {"a blank follow-up", chat, booked,
         [](TaskRunner& runner) {
             runner.followUp(runnerIdA, " \n\t ", {}, std::nullopt, std::nullopt);
         },
         std::nullopt},
        {"a retry of a finished task",
         chat,
         booked,
         [](TaskRunner& runner) { runner.retry(runnerIdA, std::string("Use the other site")); },
         "book\nUse the other site",
         {{Sender::message, "Booked"}, {Sender::assistant, "Trying again"}},
         "Getting started",
         false},
        {"a resume after twenty steps",
         twentyDone,
         TaskEvent::failed("No seats"),
         [](TaskRunner& runner) { runner.resume(runnerIdA, std::string("Work in ~/Trips")); },
         "book\nWork in ~/Trips\nThis task was interrupted. Already done: " + lastFifteen +
             ". Look at what is there before redoing anything.",
         {},
         "Picking up where it stopped"},
        {"a resume with nothing done",
         {followUpStep("Looking", Sender::assistant, TaskStep::Status::active)},
         TaskEvent::stopped(),
         [](TaskRunner& runner) { runner.resume(runnerIdA, std::nullopt); },
         "book",
         {},
         "Picking up where it stopped"},
        {"a resume of a finished task", chat, booked,
         [](TaskRunner& runner) { runner.resume(runnerIdA, std::nullopt); }, std::nullopt},
        {"steering an ended task", chat, booked,
         [](TaskRunner& runner) { runner.steer(runnerIdA, "Friday", std::nullopt); }, std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto runner = endedTask(row.steps, row.final);
        const TovinTask before = *runner->task(runnerIdA);
        auto stream = runner->updates();
        // The record as the next run begins: the stream would fold it into later copies.
        std::optional<TovinTask> atStart;
        loop.atStart([&](const std::string&) { atStart = runner->task(runnerIdA); });

        row.again(*runner);
        if (!row.handed) {
            EXPECT_EQ(stream.tryNext(), std::nullopt);
            EXPECT_EQ(loop.runs().size(), 1u);
            EXPECT_EQ(runner->task(runnerIdA), before);
            continue;
        }
        loop.waitForRuns(2, deadline.token());
        ASSERT_TRUE(atStart);
        const TovinTask again = *atStart;
        EXPECT_EQ(again.state, TaskState::running);
        EXPECT_EQ(again.status, row.status);
        EXPECT_EQ(again.id(), runnerIdA);
        ASSERT_GE(again.steps.size(), before.steps.size());
        std::vector<std::pair<Sender, std::string>> added;
        for (std::size_t i = before.steps.size(); i < again.steps.size(); ++i) {
            added.emplace_back(again.steps[i].sender, again.steps[i].text);
        }
        EXPECT_EQ(added, row.added);
        EXPECT_EQ(again.results.empty(), !row.resultsKept || before.results.empty());
        EXPECT_EQ(loop.requests().at(1), *row.handed);
        loop.releaseAll();
        runner->wait(runnerIdA, deadline.token());
    }
}

TEST_F(TaskFollowUpTest, ARetryOfARetryThatAddedNothingAddsNoSecondRetryStep) {
    auto runner = endedTask({}, TaskEvent::failed("No seats"));
    runner->retry(runnerIdA, std::nullopt);
    runner->wait(runnerIdA, deadline.token());
    runner->retry(runnerIdA, std::nullopt);
    runner->wait(runnerIdA, deadline.token());
    const TovinTask task = *runner->task(runnerIdA);
    ASSERT_EQ(task.steps.size(), 1u);
    EXPECT_EQ(task.steps[0].text, "Trying again");
    EXPECT_EQ(task.steps[0].icon, "arrow.clockwise");
    EXPECT_EQ(loop.requests(), (std::vector<std::string>{"book", "book", "book"}));
}

TEST_F(TaskFollowUpTest, SteeredWordsReachThisRunAndTheNextOne) {
    TaskRunner::Setup parts = setup();
    parts.maxRunning = 1;
    auto runner = makeRunner(std::move(parts));
    runner->start("blocker", {}, std::nullopt, std::nullopt, test::runnerIdB);
    runner->start("book", {}, std::nullopt, std::nullopt, runnerIdA);
    // A queued task has a job, so it takes the person's words.
    runner->steer(runnerIdA, "  Friday \n", std::string("Which day?"));
    runner->steer(runnerIdA, "\n", std::nullopt);
    const auto steps = runner->task(runnerIdA)->steps;
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].sender, Sender::person);
    EXPECT_EQ(steps[0].text, "Friday");
    EXPECT_EQ(steps[0].question, "Which day?");

    loop.release("blocker");
    loop.release("book");
    runner->wait(runnerIdA, deadline.token());
    runner->followUp(runnerIdA, "And a hotel", {}, std::nullopt, std::nullopt);
    loop.waitForRuns(3, deadline.token());
    const auto* planner =
        dynamic_cast<const test::MarkedPlanner*>(loop.runs().at(2).setup.planner.get());
    ASSERT_NE(planner, nullptr);
    EXPECT_EQ(planner->followUps(),
              std::vector<std::string>{"Answer to your question \u201cWhich day?\u201d: Friday"});
    loop.releaseAll();
    runner->remove(runnerIdA);
    EXPECT_TRUE(runner->followUps(runnerIdA).empty());
}

TEST_F(TaskFollowUpTest, TheConversationLooksAtTheLastThirtySteps) {
    TovinTask task(runnerIdA, "book", "book", TaskState::done, "Booked", {}, std::nullopt, {},
                   Date::now(), std::nullopt);
    for (int i = 0; i < 40; ++i) {
        task.steps.push_back(followUpStep("said " + std::to_string(i),
                                          i % 2 == 0 ? Sender::person : Sender::assistant));
    }
    const std::string conversation = TaskRunner::conversation(task);
    EXPECT_EQ(conversation.find("said 8\n"), std::string::npos);
    EXPECT_NE(conversation.find("- The person said: said 10\n"), std::string::npos);
    EXPECT_EQ(conversation.find("said 11"), std::string::npos);  // assistant lines say nothing
    EXPECT_TRUE(conversation.ends_with("- The person said: said 38\n- Your last answer: Booked"));
}

}  // namespace
}  // namespace tovin
