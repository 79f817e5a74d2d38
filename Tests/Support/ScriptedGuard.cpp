#include "Support/ScriptedGuard.h"

namespace tovin::test {

ScriptedGuard& ScriptedGuard::thenAllow() {
    std::lock_guard lock(mutex_);
    script_.emplace_back(Allow{});
    return *this;
}

ScriptedGuard& ScriptedGuard::thenBlock(std::string reason) {
    std::lock_guard lock(mutex_);
    script_.emplace_back(Block{std::move(reason)});
    return *this;
}

ScriptedGuard& ScriptedGuard::thenAsk(Approval approval) {
    std::lock_guard lock(mutex_);
    script_.emplace_back(AskFirst{std::move(approval)});
    return *this;
}

ScriptedGuard& ScriptedGuard::thenThrow(std::string message) {
    std::lock_guard lock(mutex_);
    script_.emplace_back(Throw{std::move(message)});
    return *this;
}

std::vector<ComputerAction> ScriptedGuard::actions() const {
    std::lock_guard lock(mutex_);
    return actions_;
}

GateOutcome ScriptedGuard::run(const ComputerAction& action, const ActionContext&, const Ask& ask,
                               const Perform& perform, std::stop_token) const {
    Decision decision = Allow{};
    {
        std::lock_guard lock(mutex_);
        actions_.push_back(action);
        if (!script_.empty()) {
            decision = std::move(script_.front());
            script_.pop_front();
        }
    }
    if (const auto* block = std::get_if<Block>(&decision)) {
        return GateOutcome::blocked(block->reason);
    }
    if (const auto* failure = std::get_if<Throw>(&decision)) {
        throw ScriptedGuardError(failure->message);
    }
    std::optional<Approval::Kind> approved;
    if (const auto* asking = std::get_if<AskFirst>(&decision)) {
        if (!ask(asking->approval).isApproved()) {
            return GateOutcome::declined(asking->approval);
        }
        approved = asking->approval.kind;
    }
    perform(action);
    return GateOutcome::performed(approved);
}

}  // namespace tovin::test
