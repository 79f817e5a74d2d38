#include "Support/ScriptedDecisionEngine.h"

#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin::test {

ScriptedDecisionEngine& ScriptedDecisionEngine::answer(const std::string& question,
                                                       DecisionAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_.insert_or_assign(question, std::move(answer));
    return *this;
}

ScriptedDecisionEngine& ScriptedDecisionEngine::failWith(std::string message) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(message);
    return *this;
}

std::vector<ScriptedDecisionEngine::Call> ScriptedDecisionEngine::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

DecisionAnswers ScriptedDecisionEngine::decide(std::string_view state,
                                               const DecisionQuestions& questions,
                                               std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{std::string(state), questions});
    if (failure_) {
        throw ScriptedDecisionError(*failure_);
    }
    DecisionAnswers given;
    for (const auto& [name, question] : questions) {
        if (const auto found = answers_.find(name); found != answers_.end()) {
            given.emplace(name, found->second);
        }
    }
    return given;
}

}  // namespace tovin::test
