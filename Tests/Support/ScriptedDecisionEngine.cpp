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

ScriptedDecisionEngine& ScriptedDecisionEngine::thenPick(const std::string& question,
                                                         std::string meaningContains,
                                                         double confidence) {
    std::lock_guard lock(mutex_);
    once_.push_back(Rule{question, std::move(meaningContains), confidence});
    return *this;
}

ScriptedDecisionEngine& ScriptedDecisionEngine::pickAlways(const std::string& question,
                                                           std::string meaningContains,
                                                           double confidence) {
    std::lock_guard lock(mutex_);
    always_.push_back(Rule{question, std::move(meaningContains), confidence});
    return *this;
}

ScriptedDecisionEngine& ScriptedDecisionEngine::setMaxOptions(int limit) {
    std::lock_guard lock(mutex_);
    maxOptions_ = limit;
    return *this;
}

int ScriptedDecisionEngine::maxOptions() const {
    std::lock_guard lock(mutex_);
    return maxOptions_;
}

std::vector<ScriptedDecisionEngine::Call> ScriptedDecisionEngine::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

DecisionAnswers ScriptedDecisionEngine::answerLocked(const DecisionQuestions& questions) {
    if (failure_) {
        throw ScriptedDecisionError(*failure_);
    }
    std::vector<Rule> rules;
    if (!once_.empty()) {
        rules.push_back(once_.front());
        once_.pop_front();
    } else {
        rules = always_;
    }
    DecisionAnswers given;
    for (const auto& [name, question] : questions) {
        bool ruled = false;
        for (const Rule& rule : rules) {
            const auto* choice = question.as<DecisionQuestion::Choice>();
            if (rule.question != name || choice == nullptr) {
                continue;
            }
            ruled = true;
            for (const DecisionQuestion::Option& option : choice->options) {
                if (option.meaning.find(rule.meaningContains) != std::string::npos) {
                    given.emplace(name, DecisionAnswer::Choice{option.label, rule.confidence});
                    break;
                }
            }
            if (given.contains(name)) {
                break;
            }
        }
        if (ruled) {
            continue;
        }
        if (const auto found = answers_.find(name); found != answers_.end()) {
            given.emplace(name, found->second);
        }
    }
    return given;
}

DecisionAnswers ScriptedDecisionEngine::decide(std::string_view state,
                                               const DecisionQuestions& questions,
                                               std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{std::string(state), questions});
    return answerLocked(questions);
}

DecisionAnswers ScriptedDecisionEngine::decide(const std::map<std::string, std::string>& fields,
                                               const DecisionQuestions& questions,
                                               std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{{}, questions, fields});
    return answerLocked(questions);
}

}  // namespace tovin::test
