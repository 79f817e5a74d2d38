#pragma once

#include <map>
#include <stop_token>
#include <string>
#include <string_view>

#include "TovinCore/Decisions/Decision.h"

namespace tovin {

// A decision model that answers questions about a situation told in words. The decision-model
// and hybrid planners ask through it.
//
// Threads: shared among running tasks; overlapping calls must work. Cancellation: a stopped
// `stop` makes decide() give up promptly and throw Cancelled; any other failure throws the
// engine's own error.
class DecisionEngine {
  public:
    virtual ~DecisionEngine() = default;

    virtual DecisionAnswers decide(std::string_view state, const DecisionQuestions& questions,
                                   std::stop_token stop) = 0;
};

// A decision engine that also takes the situation as named fields (the goal, the page, the recent
// actions); the fast browsing sub-agent asks through it.
class FieldDecisionEngine : public DecisionEngine {
  public:
    using DecisionEngine::decide;

    virtual DecisionAnswers decide(const std::map<std::string, std::string>& fields,
                                   const DecisionQuestions& questions, std::stop_token stop) = 0;

    // The most options one choice question may carry for this engine.
    virtual int maxOptions() const { return 60; }
};

}  // namespace tovin
