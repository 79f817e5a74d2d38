#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "TovinDaemon/Gates/ActionGuard.h"
#include "TovinPlatform/Core/Error.h"

namespace tovin::test {

// A guard for the agent-loop tests. Each call takes the next scripted decision: allow (perform
// and answer performed), block with a reason, ask the person with an approval and follow the
// answer, or throw ScriptedGuardError without performing. An empty script allows. Every action
// it was handed is recorded.
//
// Safe to call from the task's thread while the test reads `actions()`.
class ScriptedGuard : public ActionGuard {
  public:
    ScriptedGuard& thenAllow();
    ScriptedGuard& thenBlock(std::string reason);
    ScriptedGuard& thenAsk(Approval approval);
    ScriptedGuard& thenThrow(std::string message);

    std::vector<ComputerAction> actions() const;

    GateOutcome run(const ComputerAction& action, const ActionContext& context, const Ask& ask,
                    const Perform& perform, std::stop_token stop) const override;

  private:
    struct Allow {};
    struct Block {
        std::string reason;
    };
    struct AskFirst {
        Approval approval;
    };
    struct Throw {
        std::string message;
    };
    using Decision = std::variant<Allow, Block, AskFirst, Throw>;

    mutable std::mutex mutex_;
    mutable std::deque<Decision> script_;
    mutable std::vector<ComputerAction> actions_;
};

class ScriptedGuardError : public Error {
  public:
    using Error::Error;
};

}  // namespace tovin::test
