#pragma once

#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "TovinCore/Task/Approval.h"
#include "TovinCore/Task/ApprovalAnswer.h"
#include "TovinCore/Task/HelpRequest.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {

class ApprovalGuard;
class CompletionChecker;
class Computer;
class Planner;
class TrajectoryLog;
struct RecipeStep;

// What the task runner needs of the step loop of one task run: a loop made from its setup and run
// once with the request, the run's trajectory and the runner's hooks. The agent loop implements
// it; the runner's tests script it.
class TaskLoop {
  public:
    struct Limits {
        int maxSteps = 40;
        int maxRepeats = 3;
        int maxNoChange = 4;
        friend bool operator==(const Limits&, const Limits&) = default;
    };

    struct Setup {
        std::shared_ptr<Computer> computer;
        std::shared_ptr<Planner> planner;
        std::shared_ptr<const ApprovalGuard> guardian;
        Limits limits;
        std::shared_ptr<const CompletionChecker> checker;  // none: the finish is taken as given
        std::vector<Url> sharedFolders;
    };

    // The runner's side of a run, each bound to the task. All may be called from any thread the
    // loop works on; those that wait return once `stop` is requested or the task is stopped.
    struct Hooks {
        // Puts the approval to the person and waits for the answer (`stopped` after a stop).
        std::function<ApprovalAnswer(const Approval&, std::stop_token)> ask;
        // Asks the person for help and waits: true once they say it is done.
        std::function<bool(const HelpRequest&, std::stop_token)> help;
        // Hands an event of the run to the task record; returns at once.
        std::function<void(TaskEvent)> emit;
        // Called as every step begins: waits while the person has taken the computer over, and
        // answers true when it had to (the loop then looks again).
        std::function<bool(std::stop_token)> checkpoint;
        // A step that worked, as a recipe would repeat it.
        std::function<void(const RecipeStep&)> record;
        // A step that failed.
        std::function<void()> failedStep;
        // The kinds the person approved for the rest of the task.
        std::function<std::set<Approval::Kind>()> approved;
    };

    // Makes the loop of one run.
    using Factory = std::function<std::unique_ptr<TaskLoop>(Setup setup)>;

    virtual ~TaskLoop() = default;

    // Runs on the task's thread until the task ends and returns its final event: finished, failed
    // or stopped. `log` is the run's trajectory, or null. What it throws ends the task: Cancelled
    // as stopped, any other error as failed with its message.
    virtual TaskEvent run(const std::string& request, TrajectoryLog* log, const Hooks& hooks,
                          std::stop_token stop) = 0;
};

}  // namespace tovin
