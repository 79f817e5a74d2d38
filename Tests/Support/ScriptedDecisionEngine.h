#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TovinCore/Decisions/DecisionEngine.h"
#include "TovinPlatform/Core/Error.h"

namespace tovin::test {

// A decision engine for planner tests: answers each question by its name from the answers set
// with `answer` (a question without one is left out of the reply, as a real engine leaves out
// what it cannot answer), or throws ScriptedDecisionError once `failWith` is set. Records the
// state and the questions of every call. Any thread.
class ScriptedDecisionEngine : public DecisionEngine {
  public:
    struct Call {
        std::string state;
        DecisionQuestions questions;
    };

    ScriptedDecisionEngine& answer(const std::string& question, DecisionAnswer answer);
    ScriptedDecisionEngine& failWith(std::string message);

    std::vector<Call> calls() const;

    DecisionAnswers decide(std::string_view state, const DecisionQuestions& questions,
                           std::stop_token stop) override;

  private:
    mutable std::mutex mutex_;
    DecisionAnswers answers_;
    std::optional<std::string> failure_;
    std::vector<Call> calls_;
};

class ScriptedDecisionError : public Error {
  public:
    using Error::Error;
};

}  // namespace tovin::test
