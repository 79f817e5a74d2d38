#include "TovinDaemon/Gates/ApprovalGuard.h"

#include "TovinComputer/Computer/CardDetailsHeld.h"
#include "TovinComputer/Computer/PageAskedToStay.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinDaemon/Gates/AppError.h"
#include "TovinDaemon/Gates/ProjectChanges.h"

namespace tovin {

GateOutcome ApprovalGuard::run(const ComputerAction& action, const ActionContext& context,
                               const Ask& ask, const Perform& perform) const {
    GateDecision decision = gatekeeper_.evaluate(action, context);
    // A dialog's "OK" does what the dialog has chosen: judged with those options too.
    if (const auto* connector = action.as<ComputerAction::Connector>();
        connector != nullptr && chosen_ && decision.isAllow()) {
        if (const std::vector<std::string> options = chosen_(action); !options.empty()) {
            decision = Gatekeeper::dialogDecision(connector->call, options);
        }
    }
    if (const std::string* reason = decision.blockReason()) {
        return GateOutcome::blocked(*reason);
    }
    if (refusal_) {
        if (const std::optional<std::string> why = refusal_(action)) {
            throw AppError::failed(*why);
        }
    }
    std::optional<Approval::Kind> approved;
    bool leaving = false;
    if (const Approval* approval = decision.approval()) {
        if (!ask(*approval).isApproved()) {
            return GateOutcome::declined(*approval);
        }
        const auto* file = action.as<ComputerAction::File>();
        if (approval->kind == Approval::Kind::change && file != nullptr) {
            // Recorded before performing, and kept if performing fails: the person's yes covers
            // the folders, not the one attempt.
            const std::optional<Uuid> task = TaskScope::id();
            for (const std::string& folder : Gatekeeper::projectFolders(file->operation)) {
                ProjectChanges::allow(task, folder);
            }
        }
        // Leaving a page is no act the task did: it backs no claim.
        if (Gatekeeper::isLeaving(*approval)) {
            leaving = true;
        } else {
            approved = approval->kind;
        }
    }
    std::function<void()> act = [&] { perform(action); };
    // At most twice: the second time leaves the page that asked, which it then does not ask again.
    for (int attempt = 0;; ++attempt) {
        try {
            act();
        } catch (const CardDetailsHeld& held) {
            // The press sent the card the person gave, whatever the page looked like: it goes
            // only as an approved buy.
            if (approved == Approval::Kind::buy) {
                held.settle(true);
                return GateOutcome::performed(approved);
            }
            const GateDecision asking = Gatekeeper::heldCardApproval(context, held.receivers());
            const Approval& approval = *asking.approval();
            if (!ask(approval).isApproved()) {
                held.settle(false);
                return GateOutcome::declined(approval);
            }
            held.settle(true);
            return GateOutcome::performed(Approval::Kind::buy);
        } catch (const PageAskedToStay& asked) {
            // The page asked before it was left and the browser stayed: it is left only with the
            // person's yes, given on the card before the act or now.
            if (attempt > 0) {
                throw;
            }
            if (!leaving) {
                const GateDecision asking = Gatekeeper::leavingApproval(context);
                if (!ask(*asking.approval()).isApproved()) {
                    return GateOutcome::declined(*asking.approval());
                }
                leaving = true;
            }
            // A copy: the thrown one ends with this handler.
            act = [again = asked] { again.leave(); };
            continue;
        }
        return GateOutcome::performed(approved);
    }
}

GateOutcome ApprovalGuard::run(const ComputerAction& action, const ActionContext& context,
                               const Ask& ask, const Perform& perform, std::stop_token) const {
    return run(action, context, ask, perform);
}

}  // namespace tovin
