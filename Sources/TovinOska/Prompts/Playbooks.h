#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TovinCore/Decisions/Decision.h"

// The task-type playbook tips of the JSON-line planner and the two decision questions that choose
// them. Pure; any thread may call them.
namespace tovin::Playbooks {

// (label, meaning) of each task type, in the order offered to the decision model.
const std::vector<std::pair<std::string, std::string>>& taskTypes();

// The tip for each task-type label.
const std::map<std::string, std::string, std::less<>>& tips();

const DecisionQuestion& taskTypeQuestion();
const DecisionQuestion& signInQuestion();

// The tip of the chosen task type when `answer` is a choice at least `threshold` confident.
std::optional<std::string> tip(const std::optional<DecisionAnswer>& answer, double threshold);

}  // namespace tovin::Playbooks
