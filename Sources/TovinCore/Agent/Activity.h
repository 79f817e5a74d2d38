#pragma once

#include <memory>

#include "TovinCore/Activity/ActivityLog.h"
#include "TovinCore/Agent/TaskHook.h"

namespace tovin {

// The task's audit log, bound by the task runner around a run (none when the runner keeps no
// trajectory folder). The agent loop and the browsing sub-agent add one entry per action they
// dealt with; outside a task nothing is bound and nothing is written.
class Activity {
  public:
    using Hook = TaskHook<Activity, std::shared_ptr<ActivityLog>>;
    using Binding = Hook::Binding;

    static std::shared_ptr<ActivityLog> log() { return Hook::current(); }

    Activity() = delete;
};

}  // namespace tovin
