#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "TovinCore/Activity/ActivityEntry.h"
#include "TovinPlatform/Core/Uuid.h"

// Where a task's audit file lies and what it holds. A task with identifier T under the root R
// keeps it at R/T/audit.jsonl (T upper case), in the same folder as its trajectory files; each
// line is one ActivityEntry written by ActivityLog.
namespace tovin::TaskActivity {

inline constexpr std::string_view fileName = "audit.jsonl";

// The root of the task trajectories: Trajectories in the app's Application Support folder.
std::filesystem::path defaultRoot();

// root/T/audit.jsonl.
std::filesystem::path file(const Uuid& taskID, const std::filesystem::path& root);

// The task's entries in file order. A missing or unreadable file gives none; a line that does not
// read as an entry (broken, partly written, a date with fractions of a second, an unknown actor)
// is skipped. Never fails; safe from any thread, also while a log appends.
std::vector<ActivityEntry> read(const Uuid& taskID, const std::filesystem::path& root);

}  // namespace tovin::TaskActivity
