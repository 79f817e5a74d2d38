#pragma once

#include <functional>
#include <string>
#include <variant>

#include "TovinCore/Actions/CaseOf.h"
#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Task/Approval.h"
#include "TovinCore/Task/ApprovalAnswer.h"
#include "TovinDaemon/Gates/Gatekeeper.h"

namespace tovin {

// What became of one guarded action. Outcomes are equal when their case and payload are (an
// approval field by field, its id included).
class GateOutcome {
  public:
    struct Declined {  // the person did not approve the approval shown
        Approval approval;
        friend bool operator==(const Declined&, const Declined&) = default;
    };
    struct Blocked {  // the gates refused, for this reason
        std::string reason;
        friend bool operator==(const Blocked&, const Blocked&) = default;
    };
    struct Performed {
        friend bool operator==(const Performed&, const Performed&) = default;
    };
    using Value = std::variant<Declined, Blocked, Performed>;

    GateOutcome(Value value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
    template <CaseOf<Value> Case>
    GateOutcome(Case&& value) : value_(std::forward<Case>(value)) {}  // NOLINT: implicit on purpose
    static GateOutcome declined(Approval approval) { return Declined{std::move(approval)}; }
    static GateOutcome blocked(std::string reason) { return Blocked{std::move(reason)}; }
    static GateOutcome performed() { return Performed{}; }

    const Value& value() const { return value_; }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value_);
    }

    friend bool operator==(const GateOutcome&, const GateOutcome&) = default;

  private:
    Value value_;
};

// The one door through which the agent loop sends every action of a task: it asks the
// gatekeeper, refuses what is blocked, asks the person when an approval is needed, and performs
// the action only when it may. After an approved change of project folders it lets the current
// task change every folder the operation touches (ProjectChanges), for the rest of that task.
//
// A plain value; several tasks run it at once, each on its own thread.
class ApprovalGuard {
  public:
    // Shows the approval to the person and blocks until they answer.
    using Ask = std::function<ApprovalAnswer(const Approval&)>;
    // Carries the action out; may throw.
    using Perform = std::function<void(const ComputerAction&)>;

    explicit ApprovalGuard(Gatekeeper gatekeeper) : gatekeeper_(std::move(gatekeeper)) {}

    const Gatekeeper& gatekeeper() const { return gatekeeper_; }

    // Runs on the task's thread, calling `ask` and `perform` there. What `perform` throws leaves
    // unchanged; nothing else is thrown. Cancelling is `ask`'s and `perform`'s business (a
    // stopped task answers `stopped`).
    GateOutcome run(const ComputerAction& action, const ActionContext& context, const Ask& ask,
                    const Perform& perform) const;

  private:
    Gatekeeper gatekeeper_;
};

}  // namespace tovin
