#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tovin {

// Key combinations as a planner writes them ("Cmd+Shift+T", "Page Down") turned into the key names
// of the computer-use driver. Stateless; safe from any thread.
namespace KeyNames {

// Normalised written name (lower case, inner blanks as "_") → the driver's key name. "cmd" and
// "command" are the control key: on this desktop the shortcuts a planner means by them use it.
const std::map<std::string, std::string, std::less<>>& aliases();

// The names of the combination in the order written: cut at every "+", empty pieces dropped,
// each trimmed, lower-cased, inner blanks turned into "_", then looked up in `aliases`.
std::vector<std::string> split(std::string_view combination);

}  // namespace KeyNames

// The plain name of a download that the browser saved under a numbered name because the plain
// one was taken: "report (1).pdf" and "report-1.pdf" become "report.pdf".
namespace DownloadNames {

// `name` without a duplicate suffix right before its last extension; unchanged when it has none.
std::string withoutDuplicateSuffix(std::string_view name);

}  // namespace DownloadNames

}  // namespace tovin
