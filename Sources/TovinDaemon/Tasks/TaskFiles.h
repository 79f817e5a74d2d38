#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <unordered_set>

#include "TovinPlatform/Core/Uuid.h"

// Where a task's files lie in the app's support folder, and their removal: all files of one task
// when the person deletes it, and once per launch those of the tasks the person deleted whose
// files were left behind (DeletedTasks.h). Nothing else is ever removed: a folder whose task is
// merely not known (a row that could not be read, a database set aside) is the person's still.
//
//   "Tasks"/S, "Workspaces"/S, "Attachments"/S   S = the first 8 characters of the id's text
//   "Trajectories"/T                              T = the whole id text (upper case)
//   "Results pages"/T…                            every entry whose name begins with T
//
// Names are compared exactly, case included. Only entries directly inside the five folders are
// looked at. Removing an entry removes a folder with all its content, and a symbolic link itself,
// never what it points to. Nothing here fails: a folder that cannot be listed counts as empty, and
// an entry that cannot be removed stays and is not counted. Stateless; any thread may call, and
// calls block on the file system.
namespace tovin::TaskFiles {

inline constexpr std::string_view tasksFolder = "Tasks";
inline constexpr std::string_view workspacesFolder = "Workspaces";
inline constexpr std::string_view attachmentsFolder = "Attachments";
inline constexpr std::string_view trajectoriesFolder = "Trajectories";
inline constexpr std::string_view resultsPagesFolder = "Results pages";

using TaskIDs = std::unordered_set<Uuid>;

// The app's support folder, which both callers pass.
std::filesystem::path defaultSupport();

// The first 8 characters of the id's text, which names its short-named folders.
std::string shortName(const Uuid& id);

// Removes every file and folder of the task `id`. `inUse` are the ids of the tasks that still
// exist: a short-named folder is left alone when another of them starts with the same 8
// characters, since it is that task's folder too. Traces "task.files.removed" with the short name
// and the number removed, also when nothing was there. True when nothing of the task is left.
bool remove(const Uuid& id, const std::filesystem::path& support, const TaskIDs& inUse = {});

// Removes the files of every task in `gone` (tasks the person deleted) that, asked right before
// each removal, `current()` does not know (so that a task the back end holds keeps its folders),
// sparing the short-named folders such a task shares. Traces "task.files.orphans" with the count
// when anything went. Returns the ids of `gone` of which nothing is left.
TaskIDs removeOrphans(const TaskIDs& gone, const std::filesystem::path& support,
                      const std::function<TaskIDs()>& current = {});

}  // namespace tovin::TaskFiles
