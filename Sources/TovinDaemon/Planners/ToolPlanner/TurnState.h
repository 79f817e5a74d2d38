#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Connectors/ConnectorTool.h"
#include "TovinDaemon/Planners/ToolPlanner/ToolPlanner.h"

namespace tovin {

struct AgentReply;
struct ToolCall;

// Tells the person of a step the planner finished on its own (a look-up, a page read, research):
// a done assistant step on the task's narration.
void narrateFinishedStep(std::string text, std::string icon, std::optional<std::string> detail);

inline constexpr std::string_view kCouldntDecide = "The assistant couldn\u2019t decide what to do";

// What one `next` call keeps between its passes; made afresh for every step.
struct ToolPlanner::Step {
    const std::vector<StepRecord>* history = nullptr;
    const ScreenSnapshot* observation = nullptr;
    std::vector<std::string> follow;
    std::string current;  // the person's latest words: the last follow-up, else the request
    std::string asked;    // the request without a skill's name in front
    bool light = false;
    std::optional<std::string> note;
    int pass = 1;
    int cutOffNudges = 0;
    int notToolNudges = 0;
    int free = 0;
    bool answerOnly = false;
    bool sentAnswerOnly = false;  // the last engine request went out in answer-only mode
    bool announceNudged = false;
    bool repeatNudged = false;
    bool denialDone = false;
    std::vector<ConnectorTool> previousApps;
    // Calls refused because what they named is not on screen (see PlannedStep::refused).
    std::vector<PlannedStep::Refused> refused;
};

// What one pass found out about the connected apps.
struct ToolPlanner::Pass {
    std::vector<ConnectorTool> usable;
    bool connect = false;
};

// The call names as a bracketed list of quoted names: ["a", "b"].
std::string turnCallList(const std::vector<ToolCall>& calls);
// The standard-error line of one reply with usage, when TOVIN_TRACE is set.
void turnTraceLine(std::string_view lead, const AgentReply& reply);

}  // namespace tovin
