#pragma once

// The parts a task runner is built from in its tests: the scripted loop, a recipe book and a
// memory that remember what they were given, a planner factory, an end-hook recorder, and real
// trajectory and audit files in a temporary folder.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Support/Deadline.h"
#include "Support/FakeComputer.h"
#include "Support/ScriptedLoop.h"
#include "Support/TempDir.h"
#include "TovinCore/Activity/ActivityLog.h"
#include "TovinDaemon/Gates/ApprovalGuard.h"
#include "TovinDaemon/Loop/CompletionChecker.h"
#include "TovinDaemon/Loop/Planner.h"
#include "TovinDaemon/Memory/EpisodeMemory.h"
#include "TovinDaemon/Recipes/RecipeBook.h"
#include "TovinDaemon/Runner/TaskRunner.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/ManualClock.h"

namespace tovin::test {

// A planner that only says where it came from: the loop is scripted and never asks it.
class MarkedPlanner : public Planner {
  public:
    explicit MarkedPlanner(std::string mark,
                           std::function<std::vector<std::string>()> followUps = nullptr,
                           std::shared_ptr<Planner> fallback = nullptr)
        : mark(std::move(mark)), followUps(std::move(followUps)), fallback(std::move(fallback)) {}
    PlannedStep next(const std::string&, const std::vector<StepRecord>&, const ScreenSnapshot&,
                     const std::optional<std::string>&, std::stop_token) override {
        throw std::logic_error("not asked in these tests");
    }
    const std::string mark;
    const std::function<std::vector<std::string>()> followUps;
    const std::shared_ptr<Planner> fallback;
};

class KeptRecipes : public RecipeBook {
  public:
    std::optional<Recipe> recipe(std::string_view request) override {
        std::lock_guard lock(mutex_);
        const auto found = kept_.find(std::string(request));
        return found == kept_.end() ? std::nullopt : std::optional(found->second);
    }
    void save(const Recipe& recipe) override {
        std::lock_guard lock(mutex_);
        saved_.push_back(recipe);
    }
    std::shared_ptr<Planner> replay(Recipe recipe, std::shared_ptr<Planner> fallback) override {
        return std::make_shared<MarkedPlanner>("replay of " + recipe.request, nullptr,
                                               std::move(fallback));
    }
    void keep(Recipe recipe) {
        std::lock_guard lock(mutex_);
        kept_.insert_or_assign(recipe.request, std::move(recipe));
    }
    std::vector<Recipe> saved() const {
        std::lock_guard lock(mutex_);
        return saved_;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, Recipe> kept_;
    std::vector<Recipe> saved_;
};

class KeptEpisodes : public EpisodeMemory {
  public:
    struct Episode {
        Uuid task;
        std::string request;
        std::string summary;
        friend bool operator==(const Episode&, const Episode&) = default;
    };
    void recordEpisode(const Uuid& task, const std::string& request, const std::string& summary,
                       std::stop_token) override {
        std::lock_guard lock(mutex_);
        episodes_.push_back(Episode{task, request, summary});
    }
    std::vector<Episode> episodes() const {
        std::lock_guard lock(mutex_);
        return episodes_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Episode> episodes_;
};

// What the end hook was told, in order.
class EndHooks {
  public:
    TaskRunner::OnEnd hook() {
        return [this](const Uuid& task, bool noneLeft) {
            std::lock_guard lock(mutex_);
            ends_.emplace_back(task, noneLeft);
            changed_.notify_all();
        };
    }
    std::vector<std::pair<Uuid, bool>> ends() const {
        std::lock_guard lock(mutex_);
        return ends_;
    }
    void waitFor(std::size_t count, std::stop_token stop) const {
        std::unique_lock lock(mutex_);
        if (!changed_.wait(lock, stop, [&] { return ends_.size() >= count; })) {
            throw Cancelled("the end hook was not called");
        }
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::vector<std::pair<Uuid, bool>> ends_;
};

class RunnerFixture : public ::testing::Test {
  protected:
    // Every part present, the loop this fixture's `loop`.
    TaskRunner::Setup setup() {
        TaskRunner::Setup parts;
        parts.computer = computer;
        parts.makePlanner = [](const std::string& request,
                               std::function<std::vector<std::string>()> followUps,
                               std::stop_token) {
            return std::make_shared<MarkedPlanner>("planner for " + request, std::move(followUps));
        };
        parts.guardian = guardian;
        parts.memory = episodes;
        parts.trajectoryRoot = trajectories.path();
        parts.checker = checker;
        parts.recipes = recipes;
        parts.sharedFolders = {};
        parts.liveFolders = [] { return std::vector<Url>{}; };
        parts.onlineAssistant = [] { return true; };
        parts.onEnd = endHooks.hook();
        parts.standing = [](Approval::Kind) { return false; };
        parts.maxRunning = 3;
        parts.makeLoop = loop.factory();
        return parts;
    }
    std::shared_ptr<TaskRunner> makeRunner(TaskRunner::Setup parts) {
        return TaskRunner::create(std::move(parts), clock);
    }
    std::shared_ptr<TaskRunner> makeRunner() { return makeRunner(setup()); }

    // The next copy on `stream`, waiting for it.
    TovinTask next(TaskUpdates::Stream& stream) {
        auto copy = stream.next(deadline.token());
        if (!copy) {
            throw Cancelled("the stream ended");
        }
        return *copy;
    }
    // Reads copies until one of `id` passes `test`, and returns it.
    template <class Test>
    TovinTask nextWhere(TaskUpdates::Stream& stream, const Uuid& id, const Test& test) {
        while (true) {
            TovinTask copy = next(stream);
            if (copy.id() == id && test(copy)) {
                return copy;
            }
        }
    }
    TovinTask nextIn(TaskUpdates::Stream& stream, const Uuid& id, TaskState state) {
        return nextWhere(stream, id, [&](const TovinTask& task) { return task.state == state; });
    }
    // Waits for the future of work handed to a held run.
    void finish(std::future<void>& work) {
        while (work.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            if (deadline.token().stop_requested()) {
                throw Cancelled("the work did not finish");
            }
        }
        work.get();
    }
    // The lines of a task's audit file.
    std::vector<std::string> auditLines(const Uuid& id) const {
        std::ifstream file(ActivityLog(id, trajectories.path()).file());
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    Deadline deadline;
    ManualClock clock;
    TempDir trajectories;
    ScriptedLoop loop;
    std::shared_ptr<FakeComputer> computer = std::make_shared<FakeComputer>();
    std::shared_ptr<const ApprovalGuard> guardian =
        std::make_shared<ApprovalGuard>(Gatekeeper(std::vector<std::string>{}));
    std::shared_ptr<const CompletionChecker> checker = std::make_shared<TrustsAnswer>();
    std::shared_ptr<KeptRecipes> recipes = std::make_shared<KeptRecipes>();
    std::shared_ptr<KeptEpisodes> episodes = std::make_shared<KeptEpisodes>();
    EndHooks endHooks;
};

inline const Uuid runnerIdA = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
inline const Uuid runnerIdB = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000002");
inline const Uuid runnerIdC = *Uuid::parse("CCCCCCCC-0000-4000-8000-000000000003");

}  // namespace tovin::test
