#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TovinCore/Actions/ComputerAction.h"

// Fixed rules that stand between a planner's "done" and the end of a task: the request asks for
// a file and none was made, or it names an app and nothing was done in it. Needs no model; pure;
// any thread.
namespace tovin::DoneCheck {

struct AppUnused {  // the request names this app (as listed), and no action mentions it
    std::string name;
    friend bool operator==(const AppUnused&, const AppUnused&) = default;
};
struct NoFile {  // the request asks for a file, and the task has none
    friend bool operator==(const NoFile&, const NoFile&) = default;
};
using Gap = std::variant<AppUnused, NoFile>;

// Matched case-sensitively, unlike the names of the connector catalogue.
inline constexpr std::string_view builtInAppNames[] = {"Numbers", "Pages",    "Keynote",    "Excel",
                                                       "Word",    "TextEdit", "Calculator", "Notes",
                                                       "Outlook", "Teams",    "Mail"};

// The names of the connector catalogue's apps, in catalogue order: the app names the agent loop
// checks for besides the built-in ones.
std::vector<std::string> catalogAppNames();

// The app names (of `appNames` and the built-in ones) that the request names after a word such
// as "in", "open", "use" or "my", in ascending order: "put it in Numbers" names Numbers,
// "crunch the numbers" does not.
std::vector<std::string> namedApps(std::string_view request,
                                   const std::vector<std::string>& appNames);

// Whether the request asks for a file to be made: a making verb and, in the same sentence, a kind
// of file; a question never does.
bool asksForFile(std::string_view request);

// The action as the rules read it: its case and every value it carries, verbatim. It holds what
// the agent types, so it is for these rules only and never reaches a log.
std::string rendering(const ComputerAction& action);

// The first gap between the request and what the task did (`steps`: the actions performed;
// `files`: the paths of the files made), or none.
std::optional<Gap> gap(std::string_view request, const std::vector<ComputerAction>& steps,
                       const std::vector<std::string>& files,
                       const std::vector<std::string>& appNames = catalogAppNames());

// The text handed to the planner the first time a gap is found.
std::string hint(const Gap& gap);
// The text put in front of the final answer when the gap is still there after the hint.
std::string notice(const Gap& gap);

}  // namespace tovin::DoneCheck
