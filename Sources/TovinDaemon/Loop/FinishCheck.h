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

// The rule that keeps a task from ending "Done" over a step that did not happen. Done is what was
// reached: a step that failed, or that was never carried out because what it named was not on
// screen, is made good by any later step that reached what it was for — the same control acted
// on again, or its effect reached another way (a form sent with Return after its covered button,
// a page reached by its address or by its words after a click on its link failed), the field
// holding the value, the file there — never by a mere change of screen. A step the person's
// settings refused (the never-visit list, a blocked app) is one the task may do without. A
// finish stands over neither when nothing reached what a failed step was for, nor while the
// person's no to a step (or to signing in) stands: the agent loop sends the planner back once with
// `hint`, and a second such finish ends the task as not finished, its answer under `notice`. A
// finish over steps done another way or done without stands, its answer under `note`.
//
// Pure; any thread. Judging a run costs about one pass over its steps, however many failed.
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
    // The page it acted on (`pageOf` its address) and the role of the control it acted on, as
    // the look showed them; empty when not known.
    std::string page = {};
    std::string role = {};
    // Performed steps: the page they left on screen.
    std::optional<Url> reached = std::nullopt;
    std::string reachedTitle = {};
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

// A page as the rule tells pages apart: its origin and path, without query or fragment; empty
// for none.
std::string pageOf(const std::optional<Url>& url);

// The value a look's detail of a field shows (`value "…"`, or "" for "empty"); none when the
// detail shows no value (a protected field, a box).
std::optional<std::string> shownValue(const std::string& detail);

// Whether an action acts toward a request: anything but scrolling, waiting and reading, listing
// or searching files.
bool acts(const ComputerAction& action);

// What a finish meets in the steps of a run.
struct Verdict {
    // The step a finish must not pass over: the latest no that stands, else the latest failed
    // step that nothing made good.
    std::optional<Acted> unfinished;
    // Failed or refused steps that a later step made good another way, in run order.
    std::vector<Acted> anotherWay;
    // Steps the person's settings refused that nothing did since, in run order.
    std::vector<Acted> without;
    friend bool operator==(const Verdict&, const Verdict&) = default;
};

// `approved`: the kinds approved in the task now; a declined kind approved since counts as done
// again, as does a declined step after which a step of the same kind went through with the
// person's yes, or the declined step itself went through.
Verdict judge(const std::vector<Acted>& steps, const std::set<Approval::Kind>& approved,
              const Now& now = {});
std::optional<Acted> unfinished(const std::vector<Acted>& steps,
                                const std::set<Approval::Kind>& approved, const Now& now = {});

// The kinds the person said no to whose refusal still stands, by the same rule.
std::set<Approval::Kind> declinedKinds(const std::vector<Acted>& steps,
                                       const std::set<Approval::Kind>& approved);

// The text that sends the planner back, naming the step and why it failed.
std::string hint(const Acted& step);
// The warning above the planner's answer when the task ends not finished.
std::string notice(const Acted& step);
// The note above the answer of a finish that stands over steps done another way or without;
// none when there are none.
std::optional<std::string> note(const Verdict& verdict);

}  // namespace tovin::FinishCheck
