#include "TovinInfer/Engine/LocalServerEngine.h"

#include <nlohmann/json.hpp>

#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Limits/CallLimits.h"
#include "TovinInfer/Engine/CloudEngine.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Http/HttpError.h"
#include "TovinPlatform/Http/HttpRequest.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {

LocalServerEngine::Models LocalServerEngine::Models::qwen3VL() {
    // The GGUF build a llama.cpp server on this computer serves (`llama-server -hf …`).
    return Models{"Qwen/Qwen3-VL-8B-Instruct-GGUF", "Qwen/Qwen3-VL-8B-Instruct-GGUF"};
}

LocalServerEngine::LocalServerEngine(Url base, Models models,
                                     std::shared_ptr<const HttpClient> client)
    : base_(std::move(base)), models_(std::move(models)), client_(std::move(client)) {
    if (base_.host() != "127.0.0.1" && base_.host() != "localhost") {
        throw InferenceError::notLocal(base_.string());
    }
}

nlohmann::json LocalServerEngine::body(const std::vector<ChatTurn>& turns, const std::string& model,
                                       int maxTokens) {
    nlohmann::json result = CloudEngine::body(turns, model, maxTokens, false);
    result["stream"] = false;
    return result;
}

std::string LocalServerEngine::generate(const std::vector<ChatTurn>& turns, bool large,
                                        int maxTokens, std::stop_token stop) {
    std::string address = base_.string();
    if (!address.ends_with('/')) {
        address += '/';
    }
    HttpRequest request;
    request.method = "POST";
    request.url = address + "v1/chat/completions";
    request.headers.set("Content-Type", "application/json");
    request.idleTimeout = CallLimits::localModelIdle;
    request.totalTimeout = CallLimits::localModel;
    request.body = dumpJson(body(turns, large ? models_.large : models_.small, maxTokens));
    HttpResponse response;
    try {
        response = client_->send(request, stop);
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::cancelled) {
            throw Cancelled();
        }
        throw;
    }
    if (response.status != 200) {
        std::string_view bytes = response.body;
        throw InferenceError::http(
            response.status,
            text::repairUtf8(bytes.substr(0, std::min<std::size_t>(300, bytes.size()))));
    }
    return content(response.body);
}

std::string LocalServerEngine::content(std::string_view reply) {
    nlohmann::json response = parseJson(reply);
    if (!response.is_object()) {
        throw InferenceError::badReply();
    }
    auto choices = response.find("choices");
    if (choices == response.end() || !choices->is_array() || choices->empty() ||
        !choices->front().is_object()) {
        throw InferenceError::badReply();
    }
    auto message = choices->front().find("message");
    if (message == choices->front().end() || !message->is_object()) {
        throw InferenceError::badReply();
    }
    auto content = message->find("content");
    if (content == message->end() || !content->is_string()) {
        throw InferenceError::badReply();
    }
    return content->get<std::string>();
}

}  // namespace tovin
