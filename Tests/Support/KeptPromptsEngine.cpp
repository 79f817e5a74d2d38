#include "Support/KeptPromptsEngine.h"

#include <algorithm>
#include <utility>

namespace tovin::test {

KeptPromptsEngine::KeptPromptsEngine(std::shared_ptr<InferenceEngine> inner)
    : inner_(std::move(inner)) {}

std::string KeptPromptsEngine::generate(const std::vector<ChatTurn>& turns, bool large,
                                        int maxTokens, std::stop_token stop) {
    keep(turns);
    return inner_->generate(turns, large, maxTokens, std::move(stop));
}

std::string KeptPromptsEngine::generateJSON(const std::vector<ChatTurn>& turns, bool large,
                                            int maxTokens,
                                            const std::optional<std::set<std::string>>& keys,
                                            std::stop_token stop) {
    keep(turns);
    return inner_->generateJSON(turns, large, maxTokens, keys, std::move(stop));
}

std::vector<std::string> KeptPromptsEngine::prompts() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

bool KeptPromptsEngine::anyPromptHolds(std::string_view part) const {
    std::lock_guard lock(mutex_);
    return std::any_of(prompts_.begin(), prompts_.end(), [&](const std::string& prompt) {
        return prompt.find(part) != std::string::npos;
    });
}

void KeptPromptsEngine::keep(const std::vector<ChatTurn>& turns) {
    std::string whole;
    for (const ChatTurn& turn : turns) {
        whole += turn.content + "\n";
    }
    std::lock_guard lock(mutex_);
    prompts_.push_back(std::move(whole));
}

}  // namespace tovin::test
