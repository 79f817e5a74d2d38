#include "TovinDaemon/Tasks/TaskFiles.h"

#include <nlohmann/json.hpp>

#include <string>
#include <system_error>
#include <vector>

#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin::TaskFiles {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kShortNameLength = 8;

// An entry is there when the name exists, a dangling symbolic link included.
bool taskFileExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool removeTaskEntry(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
    return !error;
}

// The names directly inside `folder`, in listing order; none when it cannot be listed.
std::vector<std::string> taskFolderNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

bool sharesShortName(const TaskIDs& ids, std::string_view name) {
    for (const auto& id : ids) {
        if (shortName(id) == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

fs::path defaultSupport() {
    return AppPaths::current().applicationSupport();
}

std::string shortName(const Uuid& id) {
    return id.string().substr(0, kShortNameLength);
}

namespace {

// The entries of one task that exist, and how many of them could be removed.
struct TaskRemoval {
    int found = 0;
    int removed = 0;
};

TaskRemoval removeTaskFiles(const Uuid& id, const fs::path& support, const TaskIDs& inUse) {
    const std::string whole = id.string();
    const std::string name = shortName(id);

    TaskIDs others = inUse;
    others.erase(id);
    std::vector<fs::path> candidates;
    if (!sharesShortName(others, name)) {
        for (const auto folder : {tasksFolder, workspacesFolder, attachmentsFolder}) {
            candidates.push_back(support / folder / name);
        }
    }
    candidates.push_back(support / trajectoriesFolder / whole);
    const fs::path pages = support / resultsPagesFolder;
    for (const auto& entry : taskFolderNames(pages)) {
        if (entry.starts_with(whole)) {
            candidates.push_back(pages / entry);
        }
    }

    TaskRemoval removal;
    for (const auto& candidate : candidates) {
        if (taskFileExists(candidate)) {
            ++removal.found;
            removal.removed += removeTaskEntry(candidate) ? 1 : 0;
        }
    }
    return removal;
}

}  // namespace

bool remove(const Uuid& id, const fs::path& support, const TaskIDs& inUse) {
    const TaskRemoval removal = removeTaskFiles(id, support, inUse);
    Trace::event("task.files.removed", Json{{"task", shortName(id)}, {"count", removal.removed}},
                 TaskScope::id());
    return removal.removed == removal.found;
}

TaskIDs removeOrphans(const TaskIDs& gone, const fs::path& support,
                      const std::function<TaskIDs()>& current) {
    TaskIDs cleared;
    int count = 0;
    for (const Uuid& id : gone) {
        const TaskIDs known = current ? current() : TaskIDs{};
        if (known.contains(id)) {
            continue;  // a task of that id is there again: its files are its own
        }
        const TaskRemoval removal = removeTaskFiles(id, support, known);
        count += removal.removed;
        if (removal.removed == removal.found) {
            cleared.insert(id);
        }
    }
    if (count > 0) {
        Trace::event("task.files.orphans", Json{{"count", count}}, TaskScope::id());
    }
    return cleared;
}

}  // namespace tovin::TaskFiles
