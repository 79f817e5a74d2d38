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
constexpr std::size_t kIdTextLength = 36;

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

bool isShortTaskName(std::string_view name) {
    if (name.size() != kShortNameLength) {
        return false;
    }
    for (const char c : name) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

bool sharesShortName(const TaskIDs& ids, std::string_view name) {
    for (const auto& id : ids) {
        if (shortName(id) == name) {
            return true;
        }
    }
    return false;
}

bool sharesIdText(const TaskIDs& ids, std::string_view text) {
    const auto parsed = Uuid::parse(text);
    // Ids are written upper case; a lower-case name belongs to no task.
    return parsed && parsed->string() == text && ids.contains(*parsed);
}

}  // namespace

fs::path defaultSupport() {
    return AppPaths::current().applicationSupport();
}

std::string shortName(const Uuid& id) {
    return id.string().substr(0, kShortNameLength);
}

void remove(const Uuid& id, const fs::path& support, const TaskIDs& inUse) {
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

    int count = 0;
    for (const auto& candidate : candidates) {
        if (taskFileExists(candidate) && removeTaskEntry(candidate)) {
            ++count;
        }
    }
    Trace::event("task.files.removed", Json{{"task", name}, {"count", count}}, TaskScope::id());
}

void removeOrphans(const TaskIDs& keeping, const fs::path& support,
                   const std::function<TaskIDs()>& current) {
    const auto kept = [&](auto&& matches) {
        if (matches(keeping)) {
            return true;
        }
        return current && matches(current());
    };

    int count = 0;
    for (const auto folder : {tasksFolder, workspacesFolder, attachmentsFolder}) {
        for (const auto& name : taskFolderNames(support / folder)) {
            if (!isShortTaskName(name) ||
                kept([&](const TaskIDs& ids) { return sharesShortName(ids, name); })) {
                continue;
            }
            count += removeTaskEntry(support / folder / name) ? 1 : 0;
        }
    }
    for (const auto& name : taskFolderNames(support / trajectoriesFolder)) {
        if (!Uuid::parse(name) ||
            kept([&](const TaskIDs& ids) { return sharesIdText(ids, name); })) {
            continue;
        }
        count += removeTaskEntry(support / trajectoriesFolder / name) ? 1 : 0;
    }
    for (const auto& name : taskFolderNames(support / resultsPagesFolder)) {
        const std::string head = name.substr(0, kIdTextLength);
        if (!Uuid::parse(head) ||
            kept([&](const TaskIDs& ids) { return sharesIdText(ids, head); })) {
            continue;
        }
        count += removeTaskEntry(support / resultsPagesFolder / name) ? 1 : 0;
    }
    if (count > 0) {
        Trace::event("task.files.orphans", Json{{"count", count}}, TaskScope::id());
    }
}

}  // namespace tovin::TaskFiles
