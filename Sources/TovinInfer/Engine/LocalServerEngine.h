#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "TovinCore/Engine/ChatTurn.h"
#include "TovinCore/Engine/InferenceEngine.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {

class HttpClient;

// The plain engine for a model server on this computer: one non-streamed chat-completions
// request per call. Immutable; calls from several threads run side by side.
class LocalServerEngine final : public InferenceEngine {
  public:
    struct Models {
        std::string small;
        std::string large;
        static Models qwen3VL();
        friend bool operator==(const Models&, const Models&) = default;
    };

    // Accepts only a base whose host is exactly "127.0.0.1" or "localhost"; throws
    // InferenceError notLocal with the address otherwise.
    LocalServerEngine(Url base, Models models, std::shared_ptr<const HttpClient> client);

    std::string generate(const std::vector<ChatTurn>& turns, bool large, int maxTokens,
                         std::stop_token stop) override;

    static nlohmann::json body(const std::vector<ChatTurn>& turns, const std::string& model,
                               int maxTokens);
    // The text of a whole chat-completions reply: choices[0].message.content, unchanged. Throws
    // the JSON reader's error for bytes that are not JSON and InferenceError badReply when the
    // text is missing.
    static std::string content(std::string_view reply);

    const Url& base() const { return base_; }

  private:
    Url base_;
    Models models_;
    std::shared_ptr<const HttpClient> client_;
};

}  // namespace tovin
