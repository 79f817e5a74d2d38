#pragma once

#include <functional>
#include <stop_token>

#include "TovinCore/Agent/TaskHook.h"
#include "TovinCore/Task/Approval.h"
#include "TovinCore/Task/ApprovalAnswer.h"

namespace tovin {

// The task's approval question, for code that the agent loop reaches only through the computer
// chain and the planners (the browsing sub-agent's site check and in-page gate). The task runner
// binds it around a run; it puts the approval to the person and blocks until they answer, the
// task is stopped (`stop`, answered `stopped`) or the runner is gone (answered `stopped`).
// Callable from any thread. Outside a task nothing is bound and nobody can approve: readers do
// not perform the gated action.
class Approvals {
  public:
    using Ask = std::function<ApprovalAnswer(const Approval& approval, std::stop_token stop)>;
    using Hook = TaskHook<Approvals, Ask>;
    using Binding = Hook::Binding;

    // The bound question, or an empty function outside a task.
    static Ask ask() { return Hook::current(); }

    Approvals() = delete;
};

}  // namespace tovin
