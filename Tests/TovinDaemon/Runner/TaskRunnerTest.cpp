#include "TovinDaemon/Runner/TaskRunner.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Support/Deadline.h"
#include "Support/ScriptedLoop.h"
#include "Support/TempDir.h"
#include "TovinCore/Storage/Database.h"
#include "TovinDaemon/Runner/RunnerFixture.h"
#include "TovinDaemon/Tasks/TaskJournal.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/ManualClock.h"

namespace tovin {
namespace {

using namespace std::chrono_literals;

// A journal that counts the saves it is asked for and can be told to fail some.
class WatchedJournal : public TaskJournal {
  public:
    explicit WatchedJournal(std::shared_ptr<Database> database = Database::inMemory())
        : TaskJournal(std::move(database)) {}

    using TaskJournal::save;
    void save(const std::vector<Record>& tasks, std::int64_t version) override {
        {
            std::lock_guard lock(mutex_);
            if (failures_ > 0) {
                --failures_;
                ++saves_;
                changed_.notify_all();
                throw Database::Failure("disk I/O error");
            }
        }
        TaskJournal::save(tasks, version);
        std::lock_guard lock(mutex_);
        ++saves_;
        lastSaved_.clear();
        for (const Record& task : tasks) {
            lastSaved_.push_back(*task);
        }
        changed_.notify_all();
    }

    void failNext(int count) {
        std::lock_guard lock(mutex_);
        failures_ = count;
    }
    std::size_t saves() const {
        std::lock_guard lock(mutex_);
        return saves_;
    }
    std::vector<TovinTask> lastSaved() const {
        std::lock_guard lock(mutex_);
        return lastSaved_;
    }
    void waitForSaves(std::size_t count, std::stop_token stop) const {
        std::unique_lock lock(mutex_);
        if (!changed_.wait(lock, stop, [&] { return saves_ >= count; })) {
            throw Cancelled();
        }
    }

    // Blocks until a save whose list passes `test` has been made.
    void waitForSave(const std::function<bool(const std::vector<TovinTask>&)>& test,
                     std::stop_token stop) const {
        std::unique_lock lock(mutex_);
        if (!changed_.wait(lock, stop, [&] { return test(lastSaved_); })) {
            throw Cancelled();
        }
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::size_t saves_ = 0;
    int failures_ = 0;
    std::vector<TovinTask> lastSaved_;
};

// Polls `holds` until it does, or `stop` is requested; whether it held.
template <class Holds>
bool eventually(const Holds& holds, std::stop_token stop) {
    while (!holds()) {
        if (stop.stop_requested()) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

const Uuid idA = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
const Uuid idB = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000002");
const Uuid idC = *Uuid::parse("CCCCCCCC-0000-4000-8000-000000000003");
const Uuid idD = *Uuid::parse("DDDDDDDD-0000-4000-8000-000000000004");
const Uuid idE = *Uuid::parse("EEEEEEEE-0000-4000-8000-000000000005");
const Uuid idF = *Uuid::parse("FFFFFFFF-0000-4000-8000-000000000006");

class TaskRunnerTest : public test::RunnerFixture {
  protected:
    std::shared_ptr<TaskRunner> makeRunner(int maxRunning = 3,
                                           std::shared_ptr<TaskJournal> journal = nullptr) {
        return makeRunnerWith(loop, maxRunning, journal ? journal : this->journal);
    }
    std::shared_ptr<TaskRunner> makeRunnerWith(test::ScriptedLoop& scripted, int maxRunning,
                                               std::shared_ptr<TaskJournal> journal) {
        TaskRunner::Setup parts = setup();
        parts.journal = std::move(journal);
        parts.maxRunning = maxRunning;
        parts.makeLoop = scripted.factory();
        return RunnerFixture::makeRunner(std::move(parts));
    }

    std::shared_ptr<Database> database = Database::inMemory();
    std::shared_ptr<WatchedJournal> journal = std::make_shared<WatchedJournal>(database);
};

TEST_F(TaskRunnerTest, TitleIsTheRequestOrItsFirstSixWords) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"one two three four five six", "one two three four five six"},
        {"one two three four five six seven", "one two three four five six\u2026"},
        {"a  b", "a  b"},
        {"  padded\trequest\nkept as typed  ", "  padded\trequest\nkept as typed  "},
        {"a b c d e f g h i", "a b c d e f\u2026"},
        {"", ""},
    };
    for (const auto& [request, title] : cases) {
        EXPECT_EQ(TaskRunner::title(request), title) << request;
    }
}

TEST_F(TaskRunnerTest, LimitsBelowOneAdmitOneTaskAtATime) {
    for (const int limit : {0, 1, -1}) {
        SCOPED_TRACE(limit);
        test::ScriptedLoop held;
        auto runner = makeRunnerWith(held, limit, nullptr);
        auto stream = runner->updates();
        runner->start("first", {}, std::nullopt, std::nullopt, idA);
        runner->start("second", {}, std::nullopt, std::nullopt, idB);
        EXPECT_EQ(nextIn(stream, idB, TaskState::waiting).status, "Waiting: 1 tasks are running");
        held.waitForRuns(1, deadline.token());
        EXPECT_EQ(runner->active(), 1u);

        held.release("first");
        held.waitForRuns(2, deadline.token());
        EXPECT_EQ(held.requests(), (std::vector<std::string>{"first", "second"}));
        held.releaseAll();
        nextIn(stream, idB, TaskState::done);
    }
}

TEST_F(TaskRunnerTest, QueuedTasksTakeFreedPlacesInOrderAndAStoppedOneLetsTheNextThrough) {
    auto runner = makeRunner(3);
    auto stream = runner->updates();
    runner->start("a", {}, std::nullopt, std::nullopt, idA);
    runner->start("b", {}, std::nullopt, std::nullopt, idB);
    runner->start("c", {}, std::nullopt, std::nullopt, idC);
    loop.waitForRuns(3, deadline.token());

    // A reader of its own that waits for every copy: the stream folds a task's unread copies into
    // its newest, so only a reader that keeps up sees D running before it waits.
    std::mutex seenMutex;
    std::condition_variable_any seenChanged;
    std::vector<TovinTask> seenOfD;
    std::jthread reader([&, copies = runner->updates()](std::stop_token stop) mutable {
        try {
            while (auto copy = copies.next(stop)) {
                std::lock_guard lock(seenMutex);
                if (copy->id() == idD) {
                    seenOfD.push_back(*copy);
                    seenChanged.notify_all();
                }
            }
        } catch (const Cancelled&) {
        }
    });
    runner->start("d", {}, std::nullopt, std::nullopt, idD);
    {
        std::unique_lock lock(seenMutex);
        ASSERT_TRUE(seenChanged.wait(lock, deadline.token(), [&] {
            return !seenOfD.empty() && seenOfD.back().state == TaskState::waiting;
        }));
        EXPECT_EQ(seenOfD.back().status, "Waiting: 3 tasks are running");
        EXPECT_LE(seenOfD.size(), 2u);
        if (seenOfD.size() == 2) {
            EXPECT_EQ(seenOfD[0].state, TaskState::running);
            EXPECT_EQ(seenOfD[0].status, "Getting started");
        }
    }
    nextIn(stream, idD, TaskState::waiting);

    runner->start("e", {}, std::nullopt, std::nullopt, idE);
    runner->start("f", {}, std::nullopt, std::nullopt, idF);
    nextIn(stream, idF, TaskState::waiting);
    runner->stop(idE);
    EXPECT_EQ(runner->task(idE)->state, TaskState::stopped);
    EXPECT_EQ(runner->task(idE)->status, "Stopped");
    EXPECT_EQ(runner->active(), 3u);

    loop.release("a");
    loop.waitForRuns(4, deadline.token());
    EXPECT_EQ(runner->active(), 3u);
    EXPECT_EQ(nextIn(stream, idD, TaskState::running).status, "Getting started");
    loop.release("b");
    loop.waitForRuns(5, deadline.token());
    // The first three began at once, in any order; the queued ones in the order they asked.
    const auto requests = loop.requests();
    EXPECT_EQ(std::set<std::string>(requests.begin(), requests.begin() + 3),
              (std::set<std::string>{"a", "b", "c"}));
    EXPECT_EQ(std::vector<std::string>(requests.begin() + 3, requests.end()),
              (std::vector<std::string>{"d", "f"}));
    EXPECT_EQ(runner->active(), 3u);
    EXPECT_EQ(runner->task(idE)->state, TaskState::stopped);
}

TEST_F(TaskRunnerTest, StartHandsTheNoteToTheRunButNotToTheRecord) {
    auto runner = makeRunner();
    auto stream = runner->updates();
    const Url folder = Url::fromFilePath("/home/me/./Work/../Trips");
    runner->start("plan the trip", {Url::fromFilePath("/tmp/a.pdf")}, folder,
                  std::string("Work in ~/Trips"), idA);
    const TovinTask made = next(stream);
    EXPECT_EQ(made.request, "plan the trip");
    EXPECT_EQ(made.title, "plan the trip");
    EXPECT_EQ(made.folder, folder);
    EXPECT_EQ(made.attachments, std::vector{Url::fromFilePath("/tmp/a.pdf")});
    loop.waitForRuns(1, deadline.token());
    EXPECT_EQ(loop.requests(), std::vector<std::string>{"plan the trip\nWork in ~/Trips"});
    EXPECT_EQ(runner->sharedFolders(), std::vector{Url::fromFilePath("/home/me/Trips")});
}

TEST_F(TaskRunnerTest, ARepeatedStartLeavesTheLiveTaskAndItsJobAlone) {
    auto runner = makeRunner();
    auto stream = runner->updates();
    runner->start("once", {}, std::nullopt, std::nullopt, idA);
    loop.waitForRuns(1, deadline.token());
    EXPECT_EQ(runner->start("twice", {}, std::nullopt, std::nullopt, idA), idA);
    EXPECT_EQ(runner->task(idA)->request, "once");

    runner->stop(idA);  // the first job can still be stopped
    nextIn(stream, idA, TaskState::stopped);
    EXPECT_EQ(loop.requests(), std::vector<std::string>{"once"});
}

TEST_F(TaskRunnerTest, EmittedEventsLandInOrderBeforeTheFinalOne) {
    std::vector<TaskEvent> events;
    for (int i = 0; i < 50; ++i) {
        TaskStep step;
        step.id = Uuid::random();
        step.text = "step " + std::to_string(i);
        events.push_back(TaskEvent::step(step));
    }
    events.push_back(TaskEvent::found(
        {TaskResult{Uuid::random(), TaskResult::Kind::link, "Trains", std::nullopt}}));
    loop = test::ScriptedLoop(events, TaskEvent::finished("Found trains"), false);
    auto runner = makeRunner();
    auto stream = runner->updates();
    runner->start("trains", {}, std::nullopt, std::nullopt, idA);

    const TovinTask done = nextIn(stream, idA, TaskState::done);
    ASSERT_EQ(done.steps.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(done.steps[i].text, "step " + std::to_string(i));
    }
    ASSERT_EQ(done.results.size(), 1u);
    EXPECT_EQ(done.results[0].title, "Trains");
    EXPECT_EQ(done.status, "Found trains");
    EXPECT_TRUE(done.receipt && done.receipt->onlineAssistant);
}

TEST_F(TaskRunnerTest, AStopThatComesAfterTheEndKeepsTheAnswerAndEventsAfterItRepublish) {
    auto runner = makeRunner();
    auto stream = runner->updates();
    runner->start("question", {}, std::nullopt, std::nullopt, idA);
    loop.waitForRuns(1, deadline.token());
    loop.emit("question", TaskEvent::finished("The answer"));
    const TovinTask done = nextIn(stream, idA, TaskState::done);
    loop.emit("question", TaskEvent::log("late"));
    EXPECT_EQ(next(stream), done);

    // The stop ends the job, whose own stopped event republishes the record unchanged.
    runner->stop(idA);
    EXPECT_EQ(next(stream), done);
    EXPECT_EQ(runner->task(idA), done);
}

TEST_F(TaskRunnerTest, JournalWritesComeASecondAfterTheFirstChangeAndAtOnceAtTheEnd) {
    auto runner = makeRunner();
    auto stream = runner->updates();
    runner->start("work", {}, std::nullopt, std::nullopt, idA);
    loop.waitForRuns(1, deadline.token());
    loop.emit("work", TaskEvent::log("one"));
    loop.emit("work", TaskEvent::log("two"));
    clock.advance(999ms);
    loop.emit("work", TaskEvent::log("three"));
    while (next(stream).log.value_or(std::vector<LogLine>{}).size() < 3) {
    }
    EXPECT_EQ(journal->saves(), 0u);
    clock.advance(1ms);
    journal->waitForSaves(1, deadline.token());
    EXPECT_EQ(journal->lastSaved().at(0).log->size(), 3u);

    // Shown at once, never written.
    loop.emit("work", TaskEvent::draft("Dear"));
    loop.emit("work", TaskEvent::status("Reading"));
    loop.emit("work", TaskEvent::thinking("hmm"));
    while (next(stream).thinking != "hmm") {
    }
    clock.advance(2s);

    // A final event 200 ms after a persisted one is written at once.
    loop.emit("work", TaskEvent::log("four"));
    clock.advance(200ms);
    loop.release("work");
    nextIn(stream, idA, TaskState::done);
    journal->waitForSaves(2, deadline.token());
    EXPECT_EQ(journal->lastSaved().at(0).state, TaskState::done);
    clock.advance(5s);
    EXPECT_EQ(journal->saves(), 2u);
}

TEST_F(TaskRunnerTest, AChangeWaitingForItsWriteIsWrittenWhenTheRunnerEnds) {
    {
        auto runner = makeRunner();
        runner->start("work", {}, std::nullopt, std::nullopt, idA);
        loop.waitForRuns(1, deadline.token());
        loop.emit("work", TaskEvent::log("one"));
        while (runner->task(idA)->log.value_or(std::vector<LogLine>{}).empty()) {
            std::this_thread::yield();
        }
        EXPECT_EQ(journal->saves(), 0u);  // its write is a second away
    }
    ASSERT_EQ(journal->saves(), 1u);
    const auto saved = journal->lastSaved();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].id(), idA);
    EXPECT_EQ(saved[0].state, TaskState::running);  // the quit's stop is not written
    EXPECT_EQ(saved[0].log->size(), 1u);
}

TEST_F(TaskRunnerTest, RemovingATaskThatDoesNotRunSavesAtOnceAndPublishesNothing) {
    loop = test::ScriptedLoop({}, TaskEvent::finished("Done"), false);
    auto runner = makeRunner();
    auto stream = runner->updates();
    runner->start("a", {}, std::nullopt, std::nullopt, idA);
    runner->start("b", {}, std::nullopt, std::nullopt, idB);
    // Both ended and stored: the runner has let go of them.
    ASSERT_TRUE(eventually([&] { return runner->held() == 0; }, deadline.token()));
    while (stream.tryNext()) {
    }

    // Its row goes without the clock moving.
    runner->remove(idA);
    EXPECT_EQ(journal->storedIds(), std::vector{idB});
    ASSERT_TRUE(eventually(
        [&] {
            const auto rows = database->query("SELECT id FROM tasks");
            return rows.size() == 1 && rows[0].at(0).text() == idB.string();
        },
        deadline.token()));
    EXPECT_EQ(runner->task(idA), std::nullopt);
    EXPECT_EQ(runner->ids(), std::vector{idB});
    EXPECT_EQ(stream.tryNext(), std::nullopt);
}

// Once the journal has stored an ended task, the runner lets go of its record; everything that
// asks for the task reads it back whole, and running it again holds it again.
TEST_F(TaskRunnerTest, AnEndedTaskIsLetGoOfOnceStoredAndReadsBackWhole) {
    // Runs are held until released: the stream folds a task's unread copies into its newest, so
    // a follow-up that ended at once could hide that it ran.
    loop = test::ScriptedLoop({TaskEvent::log("wrote the summary")},
                              TaskEvent::finished("Saved the summary."));
    auto runner = makeRunner();
    auto stream = runner->updates();
    runner->start("summary", {}, std::nullopt, std::nullopt, idA);
    loop.release("summary");
    const TovinTask done = nextIn(stream, idA, TaskState::done);
    ASSERT_TRUE(eventually([&] { return runner->held() == 0; }, deadline.token()));

    EXPECT_EQ(runner->task(idA), done);
    EXPECT_EQ(runner->tasks(), std::vector{done});
    EXPECT_EQ(runner->ids(), std::vector{idA});
    // Its id stays taken.
    runner->start("another", {}, std::nullopt, std::nullopt, idA);
    EXPECT_EQ(runner->task(idA), done);

    runner->followUp(idA, "and send it", {}, std::nullopt, std::nullopt);
    const TovinTask again = nextIn(stream, idA, TaskState::running);
    EXPECT_EQ(again.request, done.request);
    ASSERT_GE(again.steps.size(), done.steps.size() + 1);
    EXPECT_EQ(again.steps.back().text, "and send it");
    // The log read back goes on (the new run may have logged already when the update is seen).
    ASSERT_TRUE(again.log && done.log);
    ASSERT_GE(again.log->size(), done.log->size());
    EXPECT_TRUE(std::equal(done.log->begin(), done.log->end(), again.log->begin()));
    loop.releaseAll();
    const TovinTask followed = nextIn(stream, idA, TaskState::done);
    ASSERT_TRUE(eventually([&] { return runner->held() == 0; }, deadline.token()));
    EXPECT_EQ(runner->task(idA), followed);

    runner->remove(idA);
    ASSERT_TRUE(eventually([&] { return journal->storedIds().empty(); }, deadline.token()));
    EXPECT_EQ(runner->task(idA), std::nullopt);
}

TEST_F(TaskRunnerTest, AFailedSaveIsTriedAgain) {
    loop = test::ScriptedLoop({}, TaskEvent::finished("Done"), false);
    journal->failNext(1);
    auto runner = makeRunner();
    auto stream = runner->updates();
    runner->start("last task", {}, std::nullopt, std::nullopt, idA);
    nextIn(stream, idA, TaskState::done);
    journal->waitForSaves(1, deadline.token());  // the one that fails
    clock.waitForSleepers(1);                    // the executor waits to try again

    clock.advance(1s);
    journal->waitForSaves(2, deadline.token());
    ASSERT_EQ(journal->lastSaved().size(), 1u);
    EXPECT_EQ(journal->lastSaved()[0].state, TaskState::done);
}

TEST_F(TaskRunnerTest, ANewRunnerRecoversWhatTheLastOneLeft) {
    test::TempDir folder;
    const auto file = folder / "tovin.sqlite";
    auto firstJournal = std::make_shared<WatchedJournal>(std::make_shared<Database>(file));
    auto first = makeRunner(3, firstJournal);
    auto firstStream = first->updates();
    first->start("finish me", {}, std::nullopt, std::nullopt, idA);
    first->start("keep going", {}, std::nullopt, std::nullopt, idB);
    loop.waitForRuns(2, deadline.token());
    loop.release("finish me");
    nextIn(firstStream, idA, TaskState::done);
    firstJournal->waitForSaves(1, deadline.token());

    // The first runner is still running B, as if the app had been killed.
    test::ScriptedLoop secondLoop;
    auto secondJournal = std::make_shared<WatchedJournal>(std::make_shared<Database>(file));
    auto second = makeRunnerWith(secondLoop, 3, secondJournal);
    auto stream = second->updates();
    const auto recovered = second->recover();
    ASSERT_EQ(recovered.size(), 2u);
    EXPECT_EQ(recovered[0].id(), idA);
    EXPECT_EQ(recovered[0].state, TaskState::done);
    EXPECT_EQ(recovered[0].status, "Done");
    EXPECT_EQ(recovered[1].id(), idB);
    EXPECT_EQ(recovered[1].state, TaskState::stopped);
    EXPECT_EQ(recovered[1].status, "Interrupted. Run it again?");
    EXPECT_EQ(next(stream), recovered[0]);
    EXPECT_EQ(next(stream), recovered[1]);
    EXPECT_TRUE(second->recover().empty());

    // A third runner in which B was started again before recovery keeps its live record.
    test::ScriptedLoop thirdLoop;
    auto third = makeRunnerWith(thirdLoop, 3,
                                std::make_shared<TaskJournal>(std::make_shared<Database>(file)));
    third->start("keep going", {}, std::nullopt, std::nullopt, idB);
    const auto added = third->recover();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].id(), idA);
    EXPECT_EQ(third->task(idB)->state, TaskState::running);
}

}  // namespace
}  // namespace tovin
