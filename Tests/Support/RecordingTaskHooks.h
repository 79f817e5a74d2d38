#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Support/TempDir.h"
#include "TovinCore/Activity/ActivityEntry.h"
#include "TovinCore/Agent/Activity.h"
#include "TovinCore/Agent/Approvals.h"
#include "TovinCore/Agent/Narration.h"
#include "TovinCore/Agent/TakeOver.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin::test {

// The task-local hooks of a running task, bound on the constructing thread (and carried to the
// threads its work spawns) for the object's lifetime: a task id, approvals answered from a script
// (a click yes when none is left), a take-over probe that reads true from a chosen probe on,
// narration recorded in order, and a real activity log in a temporary folder. Hooks can be left
// unbound. Make and destroy it on one thread; the readers may be called from any.
class RecordingTaskHooks {
  public:
    struct Options {
        bool approvals = true;
        bool takeOver = true;
        bool narration = true;
        bool activity = true;
    };

    RecordingTaskHooks();
    explicit RecordingTaskHooks(Options options);
    RecordingTaskHooks(const RecordingTaskHooks&) = delete;
    RecordingTaskHooks& operator=(const RecordingTaskHooks&) = delete;

    // The next approval's answer.
    RecordingTaskHooks& answer(ApprovalAnswer answer);
    // Probes number `probe` (from 0) and after read "taken over"; a negative number never does.
    RecordingTaskHooks& takeOverFrom(int probe);

    const Uuid& taskId() const { return taskId_; }
    std::vector<Approval> asked() const;
    int takeOverProbes() const;
    std::vector<TaskEvent> events() const;
    std::vector<TaskStep> steps() const;  // the `step` events' steps
    std::vector<ActivityEntry> activity() const;

  private:
    struct State {
        mutable std::mutex mutex;
        std::deque<ApprovalAnswer> answers;
        std::vector<Approval> asked;
        int takeOverFrom = -1;
        int probes = 0;
        std::vector<TaskEvent> events;
    };

    Uuid taskId_ = Uuid::random();
    TempDir folder_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::optional<TaskScope::Binding> scope_;
    std::optional<Approvals::Binding> approvals_;
    std::optional<TakeOver::Binding> takeOver_;
    std::optional<Narration::Binding> narration_;
    std::optional<Activity::Binding> activity_;
};

}  // namespace tovin::test
