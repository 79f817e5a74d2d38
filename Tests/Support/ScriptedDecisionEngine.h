#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TovinCore/Decisions/DecisionEngine.h"
#include "TovinPlatform/Core/Error.h"

namespace tovin::test {

// A decision engine for planner and browsing tests: answers each question by its name from the
// answers set with `answer` (a question without one is left out of the reply, as a real engine
// leaves out what it cannot answer), or throws ScriptedDecisionError once `failWith` is set.
// Records the state (or the fields) and the questions of every call. Any thread.
//
// Choice questions can also be answered by rule: `pick` names the option whose meaning contains
// a text. `thenPick` rules are used once each, one per call in order; `pickAlways` rules are
// tried, in order, by every call that has no one-off rule left. A rule that matches no option
// leaves the question unanswered; rules come before the fixed answers.
class ScriptedDecisionEngine : public FieldDecisionEngine {
  public:
    struct Call {
        std::string state;
        DecisionQuestions questions;
        std::map<std::string, std::string> fields{};  // the field form only
    };

    ScriptedDecisionEngine& answer(const std::string& question, DecisionAnswer answer);
    ScriptedDecisionEngine& failWith(std::string message);
    ScriptedDecisionEngine& thenPick(const std::string& question, std::string meaningContains,
                                     double confidence);
    ScriptedDecisionEngine& pickAlways(const std::string& question, std::string meaningContains,
                                       double confidence);
    ScriptedDecisionEngine& setMaxOptions(int limit);

    std::vector<Call> calls() const;

    DecisionAnswers decide(std::string_view state, const DecisionQuestions& questions,
                           std::stop_token stop) override;
    DecisionAnswers decide(const std::map<std::string, std::string>& fields,
                           const DecisionQuestions& questions, std::stop_token stop) override;
    int maxOptions() const override;

  private:
    struct Rule {
        std::string question;
        std::string meaningContains;
        double confidence = 0;
    };

    DecisionAnswers answerLocked(const DecisionQuestions& questions);

    mutable std::mutex mutex_;
    DecisionAnswers answers_;
    std::optional<std::string> failure_;
    std::deque<Rule> once_;
    std::vector<Rule> always_;
    int maxOptions_ = 60;
    std::vector<Call> calls_;
};

class ScriptedDecisionError : public Error {
  public:
    using Error::Error;
};

}  // namespace tovin::test
