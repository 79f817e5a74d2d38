#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinDaemon/Runner/RunnerFixture.h"

namespace tovin {
namespace {

using test::runnerIdA;
using test::runnerIdB;
using test::runnerIdC;

class TaskRunTest : public test::RunnerFixture {};

RecipeStep runStepNamed(std::string status) {
    RecipeStep step;
    step.signIn = true;
    step.status = std::move(status);
    return step;
}

TEST_F(TaskRunTest, ARunSharesItsFilesFindsItsPlannerAndLeavesWhatItsEndDeserves) {
    const Url pdf = Url::fromFilePath("/home/me/a.pdf");
    const Url photo = Url::fromFilePath("/home/me/b.jpg");
    struct Case {
        std::string name;
        std::vector<Url> attachments;
        bool uploaderFails = false;
        bool queued = false;  // waits behind another task for its place
        std::optional<std::string> keptRecipeFor;
        int recordedSteps = 0;
        bool failedStep = false;
        TaskEvent final = TaskEvent::finished("Booked");
        // What the run should show.
        std::optional<std::string> sharingStatus;
        std::string statusAtLoopStart;
        std::string handed;
        std::string planner;
        bool recipeSaved = false;
        bool episode = false;
        TaskState endState = TaskState::done;
        std::string endStatus = "Booked";
    };
    const std::vector<Case> cases{
        {.name = "a queued task starts afresh",
         .queued = true,
         .recordedSteps = 2,
         .statusAtLoopStart = "Getting started",
         .handed = "book",
         .planner = "planner for book",
         .recipeSaved = true,
         .episode = true},
        {.name = "one attachment",
         .attachments = {pdf},
         .sharingStatus = "Sharing 1 item",
         .statusAtLoopStart = "Sharing 1 item",
         .handed = "book\nAttached (in the computer): /guest/a.pdf",
         .planner = "planner for book\nAttached (in the computer): /guest/a.pdf",
         .episode = true},
        {.name = "two attachments and the recipe of the request with them",
         .attachments = {pdf, photo},
         .keptRecipeFor = "book\nAttached (in the computer): /guest/a.pdf, /guest/b.jpg",
         .recordedSteps = 1,
         .sharingStatus = "Sharing 2 items",
         .statusAtLoopStart = "Repeating what worked last time",
         .handed = "book\nAttached (in the computer): /guest/a.pdf, /guest/b.jpg",
         .planner = "replay of book\nAttached (in the computer): /guest/a.pdf, /guest/b.jpg",
         .recipeSaved = true,
         .episode = true},
        {.name = "a failing uploader",
         .attachments = {pdf},
         .uploaderFails = true,
         .sharingStatus = "Sharing 1 item",
         .endState = TaskState::failed,
         .endStatus = "Couldn\u2019t share the attached files"},
        {.name = "a recipe for another request",
         .keptRecipeFor = "book a table",
         .statusAtLoopStart = "Getting started",
         .handed = "book",
         .planner = "planner for book",
         .episode = true},
        {.name = "a failed step",
         .recordedSteps = 2,
         .failedStep = true,
         .statusAtLoopStart = "Getting started",
         .handed = "book",
         .planner = "planner for book",
         .episode = true},
        {.name = "failed",
         .recordedSteps = 2,
         .final = TaskEvent::failed("No seats"),
         .statusAtLoopStart = "Getting started",
         .handed = "book",
         .planner = "planner for book",
         .endState = TaskState::failed,
         .endStatus = "No seats"},
        {.name = "stopped by the loop",
         .recordedSteps = 2,
         .final = TaskEvent::stopped(),
         .statusAtLoopStart = "Getting started",
         .handed = "book",
         .planner = "planner for book",
         .endState = TaskState::stopped,
         .endStatus = "Stopped"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        test::TempDir root;
        recipes = std::make_shared<test::KeptRecipes>();
        episodes = std::make_shared<test::KeptEpisodes>();
        test::EndHooks ends;
        loop = test::ScriptedLoop({}, row.final);
        if (row.keptRecipeFor) {
            recipes->keep(Recipe{*row.keptRecipeFor, {runStepNamed("Signed in")}, "Booked", {}});
        }
        std::shared_ptr<TaskRunner> runner;
        std::optional<std::string> sharing;
        TaskRunner::Setup parts = setup();
        parts.trajectoryRoot = root.path();
        parts.onEnd = ends.hook();
        parts.maxRunning = 1;
        parts.uploader = [&](const Uuid& id, const std::vector<Url>& files, std::stop_token) {
            sharing = runner->task(id)->status;
            if (row.uploaderFails) {
                throw std::runtime_error("the guest is not running");
            }
            std::vector<std::string> paths;
            for (const Url& file : files) {
                paths.push_back("/guest/" +
                                std::filesystem::path(file.filePath()).filename().string());
            }
            return paths;
        };
        runner = makeRunner(std::move(parts));
        std::optional<TovinTask> atLoopStart;
        loop.atStart([&](const std::string& request) {
            if (request != "blocker") {
                atLoopStart = runner->task(runnerIdA);
            }
        });
        auto stream = runner->updates();

        if (row.queued) {
            runner->start("blocker", {}, std::nullopt, std::nullopt, runnerIdC);
            loop.waitForRuns(1, deadline.token());
        }
        runner->start("book", row.attachments, std::nullopt, std::nullopt, runnerIdA);
        if (row.queued) {
            nextIn(stream, runnerIdA, TaskState::waiting);
            loop.release("blocker");
        }
        if (!row.uploaderFails) {
            auto work =
                loop.perform(row.handed, [&](const TaskLoop::Hooks& hooks, std::stop_token) {
                    for (int i = 0; i < row.recordedSteps; ++i) {
                        hooks.record(runStepNamed("Step " + std::to_string(i)));
                    }
                    if (row.failedStep) {
                        hooks.failedStep();
                    }
                });
            finish(work);
            loop.release(row.handed);
        }
        runner->wait(runnerIdA, deadline.token());

        const TovinTask ended = *runner->task(runnerIdA);
        EXPECT_EQ(ended.state, row.endState);
        EXPECT_EQ(ended.status, row.endStatus);
        EXPECT_EQ(sharing, row.sharingStatus);
        const auto runs = loop.runs();
        const auto ours = std::find_if(runs.begin(), runs.end(),
                                       [](const auto& run) { return run.request != "blocker"; });
        if (row.uploaderFails) {
            EXPECT_EQ(ours, runs.end());
            EXPECT_FALSE(std::filesystem::exists(root / runnerIdA.string()));
            EXPECT_TRUE(ends.ends().empty());
            continue;
        }
        ASSERT_NE(ours, runs.end());
        EXPECT_EQ(ours->request, row.handed);
        EXPECT_TRUE(ours->trajectory);
        const auto* planner = dynamic_cast<const test::MarkedPlanner*>(ours->setup.planner.get());
        ASSERT_NE(planner, nullptr);
        EXPECT_EQ(planner->mark, row.planner);
        ASSERT_TRUE(atLoopStart);
        EXPECT_EQ(atLoopStart->status, row.statusAtLoopStart);
        EXPECT_EQ(atLoopStart->state, TaskState::running);
        EXPECT_TRUE(atLoopStart->runStarted);

        const auto saved = recipes->saved();
        EXPECT_EQ(saved.size(), row.recipeSaved ? 1u : 0u);
        if (row.recipeSaved && !saved.empty()) {
            EXPECT_EQ(saved[0].request, row.handed);
            EXPECT_EQ(saved[0].summary, "Booked");
            ASSERT_EQ(saved[0].steps.size(), static_cast<std::size_t>(row.recordedSteps));
            EXPECT_EQ(saved[0].steps.back().status,
                      "Step " + std::to_string(row.recordedSteps - 1));
        }
        std::vector<test::KeptEpisodes::Episode> remembered;
        for (const auto& episode : episodes->episodes()) {
            if (episode.task == runnerIdA) {
                remembered.push_back(episode);
            }
        }
        EXPECT_EQ(remembered.size(), row.episode ? 1u : 0u);
        if (row.episode && !remembered.empty()) {
            EXPECT_EQ(remembered[0],
                      (test::KeptEpisodes::Episode{runnerIdA, row.handed, "Booked"}));
        }
        // The end hook of the last task to end is told no task is left; one that ends while
        // another waits for its place is not.
        const auto told = ends.ends();
        if (row.queued) {
            ASSERT_EQ(told.size(), 2u);
            EXPECT_EQ(told[0], std::pair(runnerIdC, false));
        }
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back(), std::pair(runnerIdA, true));
    }
}

// A recipe keeps words of the pages its steps were taken on; a sign-in's values among them are
// stored masked, however the page spelled them.
TEST_F(TaskRunTest, ARecipeIsStoredWithoutTheSignInsValues) {
    recipes = std::make_shared<test::KeptRecipes>();
    TaskSecrets::of(runnerIdA)->add("anna.rossi@mail.example");
    loop = test::ScriptedLoop({}, TaskEvent::finished("Booked"));
    auto runner = makeRunner();
    runner->start("book", {}, std::nullopt, std::nullopt, runnerIdA);
    auto work = loop.perform("book", [&](const TaskLoop::Hooks& hooks, std::stop_token) {
        RecipeStep step = runStepNamed("Signed in");
        step.near = "Signed in as ANNA.ROSSI%40MAIL.EXAMPLE";
        hooks.record(step);
    });
    finish(work);
    loop.release("book");
    runner->wait(runnerIdA, deadline.token());
    TaskSecrets::forgetRun();
    const auto saved = recipes->saved();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].steps.at(0).near, "Signed in as \u2022\u2022\u2022");
}

TEST_F(TaskRunTest, TheLoopIsMadeFromTheRunnersPartsWithEachFolderOnce) {
    const Url trips = Url::fromFilePath("/home/me/Trips");
    const Url work = Url::fromFilePath("/home/me/Work");
    const Url notes = Url::fromFilePath("/home/me/Notes");
    std::vector<std::optional<Uuid>> scopes;
    TaskRunner::Setup parts = setup();
    parts.sharedFolders = {trips};
    parts.liveFolders = [&] {
        scopes.push_back(TaskScope::id());
        return std::vector<Url>{trips, notes, notes, work};
    };
    const auto makePlanner = parts.makePlanner;
    parts.makePlanner = [&](const std::string& request,
                            std::function<std::vector<std::string>()> followUps,
                            std::stop_token stop) {
        scopes.push_back(TaskScope::id());
        return makePlanner(request, std::move(followUps), stop);
    };
    auto runner = makeRunner(std::move(parts));
    runner->start("plan", {}, Url::fromFilePath("/home/me/./Work"), std::nullopt, runnerIdA);
    loop.waitForRuns(1, deadline.token());
    runner->steer(runnerIdA, "  by train \n", std::nullopt);

    const auto run = loop.runs().at(0);
    EXPECT_EQ(run.setup.sharedFolders, (std::vector<Url>{trips, work, notes}));
    EXPECT_EQ(run.setup.limits, (TaskLoop::Limits{40, 3, 4}));
    EXPECT_EQ(run.setup.computer, computer);
    EXPECT_EQ(run.setup.guardian, guardian);
    EXPECT_EQ(run.setup.checker, checker);
    const auto* planner = dynamic_cast<const test::MarkedPlanner*>(run.setup.planner.get());
    ASSERT_NE(planner, nullptr);
    EXPECT_EQ(planner->followUps(), std::vector<std::string>{"by train"});
    EXPECT_EQ(scopes, (std::vector<std::optional<Uuid>>{runnerIdA, runnerIdA}));

    loop.releaseAll();
    runner->wait(runnerIdA, deadline.token());
    // The planner may outlive its run; it then reads nothing from the runner.
    EXPECT_TRUE(planner->followUps().empty());
    EXPECT_EQ(runner->followUps(runnerIdA), std::vector<std::string>{"by train"});
}

}  // namespace
}  // namespace tovin
