#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinDaemon/Gates/ActionGuard.h"
#include "TovinDaemon/Gates/GateOutcome.h"
#include "TovinDaemon/Gates/Gatekeeper.h"

namespace tovin {

// The one door through which the agent loop sends every action of a task: it asks the
// gatekeeper, refuses what is blocked, asks the person when an approval is needed, and performs
// the action only when it may. After an approved change of project folders it lets the current
// task change every folder the operation touches (ProjectChanges), for the rest of that task.
//
// A plain value; several tasks run it at once, each on its own thread.
class ApprovalGuard : public ActionGuard {
  public:
    // Why an action can't be done at all, known before anything is asked (a connector call on
    // an element its app showed disabled); none when it may be tried. Called on the task's
    // thread; must not block on an app.
    using Refusal = std::function<std::optional<std::string>(const ComputerAction& action)>;

    // The options a desktop app's dialog has chosen when the action presses its confirming
    // button ("OK" over a checked "Delete all history"); empty otherwise. Same thread and rules
    // as the refusal.
    using Chosen = std::function<std::vector<std::string>(const ComputerAction& action)>;

    explicit ApprovalGuard(Gatekeeper gatekeeper, Refusal refusal = nullptr,
                           Chosen chosen = nullptr)
        : gatekeeper_(std::move(gatekeeper)),
          refusal_(std::move(refusal)),
          chosen_(std::move(chosen)) {}

    const Gatekeeper& gatekeeper() const { return gatekeeper_; }

    // Runs on the task's thread, calling `ask` and `perform` there. What `perform` throws leaves
    // unchanged; an action the refusal says can't be done fails as if performing it had, with
    // AppError::failed of the reason, and the person is not asked about it. Cancelling is `ask`'s
    // and `perform`'s business (a stopped task answers `stopped`).
    GateOutcome run(const ComputerAction& action, const ActionContext& context, const Ask& ask,
                    const Perform& perform) const;
    // The same; the person's answer and the action's own run are what a stop cuts short.
    GateOutcome run(const ComputerAction& action, const ActionContext& context, const Ask& ask,
                    const Perform& perform, std::stop_token stop) const override;

  private:
    Gatekeeper gatekeeper_;
    Refusal refusal_;
    Chosen chosen_;
};

}  // namespace tovin
