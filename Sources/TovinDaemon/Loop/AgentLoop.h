#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "TovinCore/Agent/Computer.h"
#include "TovinCore/Agent/ScreenSnapshot.h"
#include "TovinCore/Task/Approval.h"
#include "TovinCore/Task/HelpRequest.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinDaemon/Gates/ActionGuard.h"
#include "TovinDaemon/Loop/CompletionChecker.h"
#include "TovinDaemon/Loop/Planner.h"
#include "TovinDaemon/Recipes/Recipe.h"
#include "TovinDaemon/Tasks/TrajectorySink.h"
#include "TovinPlatform/Concurrency/Clock.h"

namespace tovin {

// Runs one task from the person's request to its one end: each step it looks at the computer,
// asks the planner what to do, and then acts through the guard, asks the person for help, or
// checks a claimed finish before accepting it; until the planner finishes or gives up, the person
// stops it, a limit is reached or the task is stopped.
//
// The loop owns no storage, window or record: everything leaves through the callbacks of `run`,
// and its result is the ending event, which it has also emitted, last. One loop serves one run;
// its members are shared with the task runner that made it, and only read here.
class AgentLoop {
  public:
    struct Limits {
        std::int64_t maxSteps = 40;    // at least 1
        std::int64_t maxRepeats = 3;   // plans of one action on one screen that are no longer run
        std::int64_t maxNoChange = 4;  // performed steps in a row that change nothing: stuck
        friend bool operator==(const Limits&, const Limits&) = default;
    };

    // Each is called on the run's thread and blocks until it has its answer; the task runner
    // makes them return once the task is stopped.
    using Ask = ActionGuard::Ask;  // the person's answer to an approval card; only the guard asks
    using Help = std::function<bool(const HelpRequest&)>;  // true: dealt with; false: stop
    using Emit = std::function<void(TaskEvent)>;           // must return at once
    using Checkpoint = std::function<bool()>;  // waits while the person holds the computer;
                                               // true when it had to wait
    using Record = std::function<void(const RecipeStep&)>;
    using FailedStep = std::function<void()>;
    using Approved = std::function<std::set<Approval::Kind>()>;  // kinds approved in this task

    // `checker` may be null. `sharedFolders`: the person's shared folders, the one named "Task"
    // being the task's own. `clock` times the retry wait and the steps; it outlives the loop.
    AgentLoop(std::shared_ptr<Computer> computer, std::shared_ptr<Planner> planner,
              std::shared_ptr<const ActionGuard> guardian, Limits limits,
              std::shared_ptr<const CompletionChecker> checker,
              std::vector<std::filesystem::path> sharedFolders, Clock& clock);

    // Works on `request` until the run ends, on the calling thread (the task's). Never throws: a
    // stop through `stop` ends the run `stopped`, everything else ends it `finished` or `failed`.
    // `log` may be null (no trajectory). The ending event is emitted exactly once, after every
    // other event of the run, and returned.
    TaskEvent run(const std::string& request, TrajectorySink* log, const Ask& ask, const Help& help,
                  const Emit& emit, const Checkpoint& checkpoint, const Record& record,
                  const FailedStep& failedStep, const Approved& approved,
                  std::stop_token stop) const;

    // The snapshot with each element marked new when this run has looked before and never saw
    // its role and label; `previous` becomes the keys of this snapshot. The first look marks
    // nothing.
    static ScreenSnapshot markNew(const ScreenSnapshot& snapshot,
                                  std::unordered_set<std::string>& previous);

    const Limits& limits() const { return limits_; }

  private:
    friend class AgentLoopRun;

    std::shared_ptr<Computer> computer_;
    std::shared_ptr<Planner> planner_;
    std::shared_ptr<const ActionGuard> guardian_;
    Limits limits_;
    std::shared_ptr<const CompletionChecker> checker_;
    std::vector<std::filesystem::path> sharedFolders_;
    Clock* clock_;
};

}  // namespace tovin
