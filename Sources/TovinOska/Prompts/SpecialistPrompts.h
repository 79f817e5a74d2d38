#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

// How a task that a specialist runs is shaped: the lines added to the planner's rules, the tools
// hidden for turned-off permissions, and the answer to a call of a hidden tool. Pure; the name
// sets are built once on first use and any thread may read them.
namespace tovin::SpecialistPrompts {

using ToolNames = std::set<std::string, std::less<>>;

// The ten file tools of the tool table.
const ToolNames& fileTools();
// The step-by-step browser tools and "browse".
const ToolNames& browserTools();

// "In this task you work as …", the specialist's instructions, and which permissions are off.
// `off` holds the labels of the turned-off permissions ("Browser", "Files", …).
std::vector<std::string> rules(std::string_view name, std::string_view role,
                               const std::vector<std::string>& instructions,
                               const std::vector<std::string>& off);

// The tools to hide when the browser or the files are not permitted.
ToolNames hidden(bool browser, bool files);

// The tool result for a call of a hidden tool.
std::string notAllowed(std::string_view tool);

}  // namespace tovin::SpecialistPrompts
