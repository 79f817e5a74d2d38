#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Engine/InferenceEngine.h"

namespace tovin::test {

// An engine that passes every conversation on to the one it wraps (the scripted engine, in the
// tests of the back end on its real chain) and keeps each, its turns' texts joined a line apart,
// so that a test can look for what must never reach a model. Safe from any thread.
class KeptPromptsEngine final : public InferenceEngine {
  public:
    explicit KeptPromptsEngine(std::shared_ptr<InferenceEngine> inner);

    std::string generate(const std::vector<ChatTurn>& turns, bool large, int maxTokens,
                         std::stop_token stop) override;
    using InferenceEngine::generateJSON;
    std::string generateJSON(const std::vector<ChatTurn>& turns, bool large, int maxTokens,
                             const std::optional<std::set<std::string>>& keys,
                             std::stop_token stop) override;

    // The conversations so far, in the order they came.
    std::vector<std::string> prompts() const;
    // Whether any of them holds `part`.
    bool anyPromptHolds(std::string_view part) const;

  private:
    void keep(const std::vector<ChatTurn>& turns);

    std::shared_ptr<InferenceEngine> inner_;
    mutable std::mutex mutex_;
    std::vector<std::string> prompts_;
};

}  // namespace tovin::test
