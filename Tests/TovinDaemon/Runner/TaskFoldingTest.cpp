#include "TovinDaemon/Runner/TaskFolding.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tovin {
namespace {

const Date foldNow(700000500);

TovinTask runningTask() {
    TovinTask task(Uuid::random(), "Find a train", "Find a train", TaskState::running,
                   "Getting started", {}, std::nullopt, {}, Date(700000000), std::nullopt);
    task.runStarted = Date(700000400);
    return task;
}

TaskStep foldStep(std::string text, TaskStep::Status status = TaskStep::Status::done,
                  TaskStep::Sender sender = TaskStep::Sender::assistant,
                  std::optional<std::string> icon = std::nullopt) {
    TaskStep step;
    step.id = Uuid::random();
    step.text = std::move(text);
    step.status = status;
    step.sender = sender;
    step.icon = std::move(icon);
    step.date = foldNow;
    return step;
}

TaskResult result(std::string title) {
    return TaskResult{Uuid::random(), TaskResult::Kind::note, std::move(title), std::nullopt};
}

std::vector<std::string> logTexts(const TovinTask& task) {
    std::vector<std::string> texts;
    for (const auto& line : task.log.value_or(std::vector<LogLine>{})) {
        texts.push_back(line.text);
    }
    return texts;
}

std::vector<std::string> titles(const std::vector<TaskResult>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) {
        out.push_back(r.title);
    }
    return out;
}

// Runs the events through one record, as one run after another: `nextRun` puts an ended record
// back to running, as a follow-up or retry does.
struct Folded {
    TovinTask task = runningTask();
    std::optional<std::vector<TaskResult>> found;
    std::vector<TovinTask> copies;  // the record after each event

    void run(const std::vector<TaskEvent>& events) {
        for (const auto& event : events) {
            TaskFolding::apply(task, found, event, foldNow, true);
            copies.push_back(task);
        }
    }
    void nextRun() {
        task.state = TaskState::running;
        task.runStarted = foldNow;
    }
};

TEST(TaskFoldingTest, FoldsEventsIntoTheRecord) {
    struct Case {
        std::string name;
        std::function<void(Folded&)> events;
        std::function<void(const Folded&)> check;
    };
    const std::vector<Case> cases{
        {"a draft shows until the next step clears it",
         [](Folded& f) {
             f.run({TaskEvent::draft("Dear Anna"), TaskEvent::step(foldStep("Wrote"))});
         },
         [](const Folded& f) {
             EXPECT_EQ(f.copies[0].draft, "Dear Anna");
             EXPECT_EQ(f.copies[1].draft, std::nullopt);
             EXPECT_EQ(f.task.steps.size(), 1u);
         }},
        {"a draft without text keeps the draft, thinking without text clears it",
         [](Folded& f) {
             f.run({TaskEvent::draft("Dear"), TaskEvent::thinking("hmm"),
                    TaskEvent::draft(std::nullopt), TaskEvent::thinking(std::nullopt)});
         },
         [](const Folded& f) {
             EXPECT_EQ(f.task.draft, "Dear");
             EXPECT_EQ(f.copies[2].thinking, "hmm");
             EXPECT_EQ(f.task.thinking, std::nullopt);
         }},
        {"the second found list replaces the first; the event's results come first",
         [](Folded& f) {
             f.run({TaskEvent::found({result("a")}), TaskEvent::found({result("b"), result("c")}),
                    TaskEvent::finished("Done", {result("summary")})});
         },
         [](const Folded& f) {
             EXPECT_TRUE(f.copies[1].results.empty());  // found lists wait for the end
             EXPECT_EQ(titles(f.task.results), (std::vector<std::string>{"summary", "b", "c"}));
             EXPECT_EQ(f.task.state, TaskState::done);
             EXPECT_EQ(f.task.status, "Done");
             EXPECT_EQ(f.task.runStarted, std::nullopt);
             EXPECT_EQ(f.task.worked, 100.0);
             EXPECT_EQ(f.found, std::nullopt);
         }},
        {"a run that finishes with nothing keeps the earlier run's results",
         [](Folded& f) {
             f.run({TaskEvent::finished("First", {result("kept")})});
             f.nextRun();
             f.run({TaskEvent::finished("Again")});
         },
         [](const Folded& f) {
             EXPECT_EQ(titles(f.task.results), (std::vector<std::string>{"kept"}));
             EXPECT_EQ(f.task.status, "Again");
         }},
        {"what a failed run found is kept for the next run that finishes",
         [](Folded& f) {
             f.run({TaskEvent::found({result("found")}), TaskEvent::failed("No network")});
             EXPECT_EQ(f.task.state, TaskState::failed);
             EXPECT_EQ(f.task.status, "No network");
             EXPECT_TRUE(f.task.results.empty());
             f.nextRun();
             f.run({TaskEvent::finished("Done", {result("new")})});
         },
         [](const Folded& f) {
             EXPECT_EQ(titles(f.task.results), (std::vector<std::string>{"new", "found"}));
             EXPECT_EQ(logTexts(f.task), (std::vector<std::string>{"Couldn’t finish: No network"}));
         }},
        {"only the assistant's steps are logged, a failed one says so",
         [](Folded& f) {
             f.run({TaskEvent::step(foldStep("Opened the site")),
                    TaskEvent::step(foldStep("Clicked Buy", TaskStep::Status::failed)),
                    TaskEvent::step(
                        foldStep("Use my card", TaskStep::Status::done, TaskStep::Sender::person)),
                    TaskEvent::step(
                        foldStep("Note", TaskStep::Status::done, TaskStep::Sender::message))});
         },
         [](const Folded& f) {
             EXPECT_EQ(logTexts(f.task),
                       (std::vector<std::string>{"Step: Opened the site",
                                                 "Step: Clicked Buy (didn’t work)"}));
             EXPECT_EQ(f.task.steps.size(), 4u);
         }},
        {"an ended record takes no more changes",
         [](Folded& f) {
             f.run({TaskEvent::finished("Answer"), TaskEvent::log("late"),
                    TaskEvent::status("late"), TaskEvent::failed("late"), TaskEvent::stopped()});
         },
         [](const Folded& f) {
             for (const auto& copy : f.copies) {
                 EXPECT_EQ(copy, f.copies.front());
             }
         }},
        {"stopped ends the run without a new receipt",
         [](Folded& f) {
             f.task.help = HelpRequest::login("example.com");
             f.task.draft = "half";
             f.run({TaskEvent::stopped()});
         },
         [](const Folded& f) {
             EXPECT_EQ(f.task.state, TaskState::stopped);
             EXPECT_EQ(f.task.status, "Stopped");
             EXPECT_EQ(f.task.help, std::nullopt);
             EXPECT_EQ(f.task.draft, std::nullopt);
             EXPECT_EQ(f.task.receipt, std::nullopt);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folded folded;
        c.events(folded);
        c.check(folded);
    }
}

TEST(TaskFoldingTest, ReceiptCountsTheWebSearchesOfTheSteps) {
    TovinTask task = runningTask();
    task.receipt = PrivacyReceipt{{"example.com"}, 99, {"Mail"}, false, {"a.txt"}};
    task.steps = {foldStep("Searched the web 3 times for trains", TaskStep::Status::done,
                           TaskStep::Sender::assistant, "magnifyingglass"),
                  foldStep("Searched the web", TaskStep::Status::done, TaskStep::Sender::assistant,
                           "magnifyingglass"),
                  foldStep("Looked at the page", TaskStep::Status::done,
                           TaskStep::Sender::assistant, "magnifyingglass")};
    const PrivacyReceipt counted = TaskFolding::receipt(task, true);
    EXPECT_EQ(counted, (PrivacyReceipt{{"example.com"}, 4, {"Mail"}, true, {"a.txt"}}));

    for (auto& step : task.steps) {
        step.icon.reset();
    }
    EXPECT_EQ(TaskFolding::receipt(task, false).webSearches, 0);
    EXPECT_EQ(TaskFolding::receipt(runningTask(), false), PrivacyReceipt{});
}

TEST(TaskFoldingTest, ReceiptListsThePagesThePlannerRead) {
    TovinTask task = runningTask();
    TaskStep read = foldStep("Read a web page", TaskStep::Status::done, TaskStep::Sender::assistant,
                             "doc.text.magnifyingglass");
    read.detail = "https://www.hotels.example/rome?x=1";
    TaskStep again = read;
    again.detail = "https://hotels.example/other";
    task.steps = {read, again};
    const PrivacyReceipt counted = TaskFolding::receipt(task, false);
    EXPECT_EQ(counted.sites, std::vector<std::string>{"hotels.example"});
    EXPECT_EQ(counted.webSearches, 0);
}

}  // namespace
}  // namespace tovin
