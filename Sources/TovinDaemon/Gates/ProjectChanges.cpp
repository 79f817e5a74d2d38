#include "TovinDaemon/Gates/ProjectChanges.h"

#include <mutex>
#include <unordered_set>

namespace tovin::ProjectChanges {

namespace {

struct AllowedChanges {
    std::mutex mutex;
    std::unordered_set<std::string> keys;  // guarded by mutex
};

AllowedChanges& allowedChanges() {
    static AllowedChanges changes;
    return changes;
}

}  // namespace

std::string key(std::optional<Uuid> task, std::string_view folder) {
    return (task ? task->string() : std::string("-")) + "|" + std::string(folder);
}

void allow(std::optional<Uuid> task, std::string_view folder) {
    std::string made = key(task, folder);
    AllowedChanges& changes = allowedChanges();
    std::lock_guard lock(changes.mutex);
    changes.keys.insert(std::move(made));
}

bool allows(std::optional<Uuid> task, std::string_view folder) {
    const std::string made = key(task, folder);
    AllowedChanges& changes = allowedChanges();
    std::lock_guard lock(changes.mutex);
    return changes.keys.contains(made);
}

}  // namespace tovin::ProjectChanges
