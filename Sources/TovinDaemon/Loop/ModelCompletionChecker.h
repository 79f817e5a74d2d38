#pragma once

#include <memory>

#include "TovinDaemon/Loop/CompletionChecker.h"

namespace tovin {

class InferenceEngine;

// Asks a language model whether the screen and the task's files show what the request asked for:
// one short generation per finish attempt. Every failure (the engine throws, the reply cannot be
// read, the task is stopped) counts as complete, so a broken model cannot hold a task open.
// Immutable; `missing` may run for several tasks at once, sharing the engine.
class ModelCompletionChecker : public CompletionChecker {
  public:
    // The longest reply asked for, in tokens.
    static constexpr int maxTokens = 120;

    explicit ModelCompletionChecker(std::shared_ptr<InferenceEngine> engine)
        : engine_(std::move(engine)) {}

    std::optional<std::string> missing(const std::string& request, const std::string& summary,
                                       const ScreenSnapshot& snapshot,
                                       std::stop_token stop) const override;

  private:
    std::shared_ptr<InferenceEngine> engine_;
};

}  // namespace tovin
