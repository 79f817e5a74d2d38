#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TovinDaemon/Loop/Planner.h"
#include "TovinPlatform/Core/Error.h"

namespace tovin::test {

// A planner for the agent-loop tests: gives its scripted steps in order and records what each
// call was shown. A scripted failure is thrown as ScriptedPlannerError; a scripted wait blocks
// until the task is stopped and then throws Cancelled. When the script has run out, every call
// gives the step set with `otherwise` (at first, a give-up "Script ran out").
//
// Safe to call from the task's thread while the test reads `calls()`.
class ScriptedPlanner : public Planner {
  public:
    struct Call {
        std::vector<StepRecord> history;
        ScreenSnapshot observation;
        std::optional<std::string> hint;
    };

    ScriptedPlanner& then(PlannedStep step);
    ScriptedPlanner& thenThrow(std::string message);
    // Throws this error itself.
    ScriptedPlanner& thenThrow(std::exception_ptr error);
    ScriptedPlanner& thenWaitUntilStopped();
    ScriptedPlanner& otherwise(PlannedStep step);

    std::vector<Call> calls() const;
    // The hint of each call, in order.
    std::vector<std::optional<std::string>> hints() const;

    PlannedStep next(const std::string& request, const std::vector<StepRecord>& history,
                     const ScreenSnapshot& observation, const std::optional<std::string>& hint,
                     std::stop_token stop) override;

  private:
    struct Throw {
        std::string message;
    };
    struct WaitUntilStopped {};
    using Scripted = std::variant<PlannedStep, Throw, std::exception_ptr, WaitUntilStopped>;

    mutable std::mutex mutex_;
    std::condition_variable_any stopped_;
    std::deque<Scripted> script_;
    PlannedStep otherwise_ = PlannedStep::giveUp("Script ran out");
    std::vector<Call> calls_;
};

class ScriptedPlannerError : public Error {
  public:
    using Error::Error;
};

}  // namespace tovin::test
