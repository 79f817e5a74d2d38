#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Activity/ActivityEntry.h"
#include "TovinCore/Agent/StepOutcome.h"

// How one performed, refused or failed action becomes a line of the task's audit file: the short
// tool word, what it was done to (labels and names shortened to 60 characters, never what was
// typed), the outcome word, the page's host and who acted. Pure; any thread.
namespace tovin::ActivityEntries {

// The entry for `action`, dated now.
ActivityEntry of(const ComputerAction& action, StepOutcome outcome,
                 const std::optional<std::string>& host, ActivityEntry::Actor actor);

// "done", "declined", "blocked", "failed" or "stopped".
std::string_view word(StepOutcome outcome);

}  // namespace tovin::ActivityEntries
