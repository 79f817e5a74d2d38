#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// The connectors the person switched off, per task and for the next task to start. A task is
// pinned to the next-task set the first time it asks; later changes of that set do not reach it,
// and only a set given for the task itself replaces its own. Nothing outlives the app's run.
//
// Threads: any; one lock.
class AppsOff {
  public:
    // The app's one instance; tests make their own.
    static AppsOff& shared();

    // With a task: that task's set; without: the set for the next task.
    void set(std::set<std::string> names, const std::optional<Uuid>& task);
    std::set<std::string> off(const Uuid& task);

  private:
    std::mutex mutex_;
    std::map<Uuid, std::set<std::string>> byTask_;
    std::set<std::string> next_;
};

}  // namespace tovin
