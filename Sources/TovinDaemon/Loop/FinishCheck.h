#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/ScreenSnapshot.h"
#include "TovinCore/Agent/StepOutcome.h"
#include "TovinCore/Task/Approval.h"

// The rule that keeps a task from ending "Done" over a step that did not happen: a planner's
// finish is no success while a step that acted toward the request failed, was refused or was
// never carried out because what it named was not on screen, and nothing after it did what it
// was for; nor while the person said no to a step (or to signing in) and nothing done after it
// did what they refused. A failed step is made good only by a later step that did the same thing
// (the same control acted on, the same field holding the value, the same file there), never by
// any change of screen. The agent loop sends the planner back once with `hint`; a second such
// finish ends the task as not finished, its answer under `notice`. Pure; any thread.
namespace tovin::FinishCheck {

// One step of a run that acted toward the request, or would have, as the rule reads it.
struct Acted {
    // Without element references; none for a sign-in.
    std::optional<ComputerAction> action;
    std::string title;  // as the task's timeline shows it
    StepOutcome outcome = StepOutcome::performed;
    bool changed = false;               // the screen or the files changed after it
    std::optional<std::string> reason;  // why it failed or was blocked, as the planner was told
    // Declined steps: the kind of approval the person refused, and whether that kind had been
    // approved in the task before.
    std::optional<Approval::Kind> declined;
    bool approvedBefore = false;
    // Performed steps: the kind of approval the person gave for this very step.
    std::optional<Approval::Kind> approved = std::nullopt;
    friend bool operator==(const Acted&, const Acted&) = default;
};

// What the computer shows when the planner finishes, against which a failed step is checked.
struct Now {
    std::optional<Url> url;
    std::map<std::string, std::string> fields;  // a field's label → the value it shows
    // Whether the file at a model path ("~/Shared/…") is there; none: nothing is.
    std::function<bool(const std::string& path)> exists;

    // The address and the fields' values of a look (a value the look cut short ends in "…").
    static Now of(const ScreenSnapshot& snapshot,
                  std::function<bool(const std::string& path)> exists = nullptr);
};

// Whether an action acts toward a request: anything but scrolling, waiting and reading, listing
// or searching files.
bool acts(const ComputerAction& action);

// The step a finish must not pass over, or none: the latest of those not made good. `approved`:
// the kinds approved in the task now; a declined kind approved since counts as done again, as
// does a declined step after which a step of the same kind went through with the person's yes.
std::optional<Acted> unfinished(const std::vector<Acted>& steps,
                                const std::set<Approval::Kind>& approved, const Now& now = {});

// The text that sends the planner back, naming the step and why it failed.
std::string hint(const Acted& step);
// The warning above the planner's answer when the task ends not finished.
std::string notice(const Acted& step);

}  // namespace tovin::FinishCheck
