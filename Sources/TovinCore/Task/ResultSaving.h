#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "TovinCore/Task/TaskResult.h"

namespace tovin {

// Copying what a task made out of its own folder into a folder the person chose, never
// overwriting anything there. Only files in a task's own "Task" folder under the app's task
// folders are offered, so what a task merely read or changed elsewhere is never copied. Runs on
// the caller's thread, blocking on the file system; nothing throws.
namespace ResultSaving {

// Where the app keeps the tasks' folders: "Tasks" in the app's data folder.
std::filesystem::path tasksFolder();

// The file results whose location, with every link resolved, lies in a "Task" folder under
// `tasks` and exists now; in their order.
std::vector<TaskResult> saveable(const std::vector<TaskResult>& results,
                                 const std::filesystem::path& tasks = tasksFolder());

struct Saved {
    std::vector<TaskResult> results;  // all given results, copied ones pointing at their copies
    int count = 0;                    // files copied
};

// Where a file named `name` goes in `folder` without overwriting anything: `folder / name` when
// nothing (no file, folder or link) is there, else the first free one of "name 2.ext",
// "name 3.ext"… A taken place that `reuse` accepts (it already holds what would be written) is
// returned as it is.
std::filesystem::path freeName(const std::filesystem::path& folder,
                               const std::filesystem::path& name,
                               const std::function<bool(const std::filesystem::path&)>& reuse = {});

// Copies the saveable results into `target` under a free name ("report.pdf", "report 2.pdf"…).
// A file already inside the target is left where it is; a copy that fails leaves its result
// unchanged and uncounted.
Saved save(const std::vector<TaskResult>& results, const std::filesystem::path& target,
           const std::filesystem::path& tasks = tasksFolder());

}  // namespace ResultSaving

}  // namespace tovin
