#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/StepOutcome.h"
#include "TovinCore/Task/Approval.h"

// The rule that keeps a task from ending "Done" over a step that did not happen: a planner's
// finish is no success while the last step that acted toward the request failed or was refused
// and nothing that acted after it worked, or while the person said no to a step and nothing done
// after it did what they refused. The agent loop sends the planner back once with `hint`; a
// second such finish ends the task as not finished, its answer under `notice`. Pure; any thread.
namespace tovin::FinishCheck {

// One step of a run that acted toward the request, as the rule reads it.
struct Acted {
    ComputerAction action;  // without element references
    std::string title;      // as the task's timeline shows it
    StepOutcome outcome = StepOutcome::performed;
    bool changed = false;               // the screen or the files changed after it
    std::optional<std::string> reason;  // why it failed or was blocked, as the planner was told
    // Declined steps: the kind of approval the person refused, and whether that kind had been
    // approved in the task before.
    std::optional<Approval::Kind> declined;
    bool approvedBefore = false;
    friend bool operator==(const Acted&, const Acted&) = default;
};

// Whether an action acts toward a request: anything but scrolling, waiting and reading, listing
// or searching files.
bool acts(const ComputerAction& action);

// The step a finish must not pass over, or none. `approved`: the kinds approved in the task now;
// a declined kind approved since counts as done again.
std::optional<Acted> unfinished(const std::vector<Acted>& steps,
                                const std::set<Approval::Kind>& approved);

// The text that sends the planner back, naming the step and why it failed.
std::string hint(const Acted& step);
// The warning above the planner's answer when the task ends not finished.
std::string notice(const Acted& step);

}  // namespace tovin::FinishCheck
