#include "Support/ScriptedInferenceEngine.h"

#include <stdexcept>

namespace tovin::test {

ScriptedInferenceEngine::ScriptedInferenceEngine(std::vector<Reply> replies)
    : replies_(replies.begin(), replies.end()) {}

void ScriptedInferenceEngine::add(Reply reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
}

std::string ScriptedInferenceEngine::generate(const std::vector<ChatTurn>& turns, bool large,
                                              int maxTokens, std::stop_token) {
    return answer(Call{turns, large, maxTokens, false, std::nullopt});
}

std::string ScriptedInferenceEngine::generateJSON(const std::vector<ChatTurn>& turns, bool large,
                                                  int maxTokens,
                                                  const std::optional<std::set<std::string>>& keys,
                                                  std::stop_token) {
    return answer(Call{turns, large, maxTokens, true, keys});
}

std::vector<ScriptedInferenceEngine::Call> ScriptedInferenceEngine::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::string ScriptedInferenceEngine::answer(Call call) {
    Reply reply;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        if (replies_.empty()) {
            throw std::runtime_error("script ended");
        }
        reply = std::move(replies_.front());
        replies_.pop_front();
    }
    if (auto* error = std::get_if<std::exception_ptr>(&reply)) {
        std::rethrow_exception(*error);
    }
    return std::get<std::string>(std::move(reply));
}

}  // namespace tovin::test
