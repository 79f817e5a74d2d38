#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Decisions/Decision.h"
#include "TovinOska/Browse/BrowsePrompts.h"

// The browsing sub-agent's step with a field-based decision engine: one multiple-choice question
// per step, and its answer turned back into a browsing decision. Pure; any thread may call them.
namespace tovin::QuickBrowse {

// The id under which the step question is sent and its answer read.
inline constexpr std::string_view name = "next";
// The least confidence acted on.
inline constexpr double sure = 0.6;
// The least confidence for which the goal counts as reached.
inline constexpr double sureDone = 0.85;

struct Step {
    std::map<std::string, std::string> fields;           // "goal", "page", "recent_actions"
    DecisionQuestion question;                           // always a choice
    std::map<std::string, BrowsePrompts::Choice> picks;  // option label -> what it does

    friend bool operator==(const Step&, const Step&) = default;
};

// The question for `page`: at most `maxOptions` options; the last six entries of `history` are
// shown.
Step step(std::string_view goal, const BrowsePage& page,
          const std::vector<BrowsePrompts::Done>& history, int maxOptions);

// What the engine's answer asks for, or nothing when it is not sure enough or names no option
// that can be performed.
std::optional<BrowsePrompts::Choice> pick(const std::optional<DecisionAnswer>& answer,
                                          const Step& step);

}  // namespace tovin::QuickBrowse
