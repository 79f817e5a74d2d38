#pragma once

#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "TovinCore/Engine/InferenceEngine.h"

namespace tovin::test {

// An InferenceEngine that answers from a script: each call takes the next reply in order, a text
// to return or an error to throw, and records what it was asked. Past the end of the script it
// throws std::runtime_error("script ended"). Safe from any thread.
class ScriptedInferenceEngine : public InferenceEngine {
  public:
    using Reply = std::variant<std::string, std::exception_ptr>;

    struct Call {
        std::vector<ChatTurn> turns;
        bool large = false;
        int maxTokens = 0;
        bool json = false;
        std::optional<std::set<std::string>> keys;
    };

    explicit ScriptedInferenceEngine(std::vector<Reply> replies = {});

    // Adds replies at the end of the script.
    void add(Reply reply);
    template <class E>
    void addError(E error) {
        add(std::make_exception_ptr(std::move(error)));
    }

    std::string generate(const std::vector<ChatTurn>& turns, bool large, int maxTokens,
                         std::stop_token stop) override;
    using InferenceEngine::generateJSON;
    std::string generateJSON(const std::vector<ChatTurn>& turns, bool large, int maxTokens,
                             const std::optional<std::set<std::string>>& keys,
                             std::stop_token stop) override;

    std::vector<Call> calls() const;

  private:
    std::string answer(Call call);

    mutable std::mutex mutex_;
    std::deque<Reply> replies_;
    std::vector<Call> calls_;
};

}  // namespace tovin::test
