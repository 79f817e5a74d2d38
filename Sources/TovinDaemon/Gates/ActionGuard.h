#pragma once

#include <functional>
#include <stop_token>

#include "TovinCore/Actions/ActionContext.h"
#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Task/Approval.h"
#include "TovinCore/Task/ApprovalAnswer.h"
#include "TovinDaemon/Gates/GateOutcome.h"

namespace tovin {

// The door that the agent loop sends every action through: it decides whether the action may
// run, asks the person when it must, and performs it only when it may. The approval guard is the
// one the app uses; tests script their own.
class ActionGuard {
  public:
    // Shows the approval to the person and blocks until they answer.
    using Ask = std::function<ApprovalAnswer(const Approval&)>;
    // Carries the action out; may throw.
    using Perform = std::function<void(const ComputerAction&)>;

    virtual ~ActionGuard() = default;

    // Runs on the task's thread, calling `ask` and `perform` there. What `perform` throws leaves
    // unchanged; nothing else is thrown. A stopped task may still be asked: `ask` answers it.
    virtual GateOutcome run(const ComputerAction& action, const ActionContext& context,
                            const Ask& ask, const Perform& perform, std::stop_token stop) const = 0;

  protected:
    ActionGuard() = default;
    ActionGuard(const ActionGuard&) = default;
    ActionGuard& operator=(const ActionGuard&) = default;
};

}  // namespace tovin
