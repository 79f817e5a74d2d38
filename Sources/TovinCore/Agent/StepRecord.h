#pragma once

#include <string>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/StepOutcome.h"

namespace tovin {

// One step the agent loop tried, kept in its history and shown to the planner with the next
// screen. A plain value.
struct StepRecord {
    ComputerAction action;
    std::string status;  // the status line the planner gave with the action
    StepOutcome outcome = StepOutcome::performed;
    bool screenChanged = false;  // the fingerprints before and after the step differ

    friend bool operator==(const StepRecord&, const StepRecord&) = default;
};

}  // namespace tovin
