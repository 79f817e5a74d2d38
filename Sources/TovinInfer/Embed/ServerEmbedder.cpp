#include "TovinInfer/Embed/ServerEmbedder.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "TovinCore/Limits/CallLimits.h"
#include "TovinInfer/Embed/EmbedderError.h"
#include "TovinInfer/Embed/WordEmbedder.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Http/HttpError.h"
#include "TovinPlatform/Http/UrlParts.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

bool isEmbeddingsHostLocal(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

bool isEmbeddingsLoopbackAddress(const std::string& address) {
    return address.starts_with("127.") || address == "::1" || address.starts_with("::ffff:127.");
}

HttpClient embeddingsClient() {
    HttpClient::Options options;
    options.noProxy = true;
    options.addresses = isEmbeddingsLoopbackAddress;
    options.idleTimeout = std::chrono::seconds(60);
    options.totalTimeout = CallLimits::embeddingsServer;
    options.maxBodyBytes = 256 * 1024 * 1024;
    return HttpClient(std::move(options));
}

const std::string embeddingsProbeText = "Tovin memory";

}  // namespace

ServerEmbedder::ServerEmbedder(std::string server, std::string model, std::stop_token stop)
    : model_(std::move(model)), client_(embeddingsClient()) {
    while (!server.empty() && server.back() == '/') {
        server.pop_back();
    }
    auto parts = UrlParts::parse(server);
    if (!parts || !isEmbeddingsHostLocal(parts->host)) {
        throw EmbedderError::unavailable("The embeddings server must run on this computer: " +
                                         server);
    }
    endpoint_ = server + "/embeddings";
    std::vector<std::vector<float>> probe = ask({embeddingsProbeText}, stop);
    if (probe.size() != 1 || probe[0].empty()) {
        throw EmbedderError::unavailable("The embeddings server answered no vector.");
    }
    dimensions_ = static_cast<int>(probe[0].size());
}

std::vector<std::vector<float>> ServerEmbedder::embed(const std::vector<std::string>& texts,
                                                      std::stop_token stop) {
    throwIfStopped(stop);
    if (texts.empty()) {
        return {};
    }
    std::vector<std::vector<float>> vectors = ask(texts, stop);
    for (const auto& vector : vectors) {
        if (static_cast<int>(vector.size()) != dimensions_) {
            throw EmbedderError::unavailable(
                "The embeddings server answered vectors of another length.");
        }
    }
    return vectors;
}

std::vector<std::vector<float>> ServerEmbedder::ask(const std::vector<std::string>& texts,
                                                    const std::stop_token& stop) const {
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint_;
    request.headers.set("Content-Type", "application/json");
    request.body = nlohmann::json{{"model", model_}, {"input", texts}}.dump();
    HttpResponse response;
    try {
        response = client_.send(request, stop);
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::cancelled || stop.stop_requested()) {
            throw Cancelled();
        }
        throw EmbedderError::unavailable("The embeddings server did not answer: " +
                                         std::string(error.what()));
    }
    if (!response.isSuccess()) {
        throw EmbedderError::unavailable("The embeddings server answered status " +
                                         std::to_string(response.status) + ".");
    }
    std::vector<std::vector<float>> vectors(texts.size());
    std::vector<bool> placed(texts.size(), false);
    try {
        const std::optional<nlohmann::json> reply = tryParseJson(response.body);
        if (!reply) {
            throw EmbedderError::unavailable("The embeddings server's answer could not be read.");
        }
        const nlohmann::json& data = reply->at("data");
        if (!data.is_array() || data.size() != texts.size()) {
            throw EmbedderError::unavailable(
                "The embeddings server answered another number of vectors.");
        }
        for (const nlohmann::json& item : data) {
            const auto index = item.at("index").get<std::size_t>();
            if (index >= texts.size() || placed[index]) {
                throw EmbedderError::unavailable(
                    "The embeddings server answered a vector out of place.");
            }
            std::vector<float> vector;
            for (const nlohmann::json& value : item.at("embedding")) {
                const double number = value.get<double>();
                if (!std::isfinite(number)) {
                    throw EmbedderError::unavailable("The embeddings server answered no number.");
                }
                vector.push_back(static_cast<float>(number));
            }
            vectors[index] = std::move(vector);
            placed[index] = true;
        }
    } catch (const nlohmann::json::exception&) {
        throw EmbedderError::unavailable("The embeddings server's answer could not be read.");
    }
    return vectors;
}

std::shared_ptr<Embedder> makeMemoryEmbedder(const UserDefaults& defaults, std::stop_token stop) {
    const std::string server = text::trimWhitespaceAndNewlines(
        defaults.string("tovin.memory.embeddingsServer").value_or(""));
    const std::string model = text::trimWhitespaceAndNewlines(
        defaults.string("tovin.memory.embeddingsModel").value_or(""));
    if (server.empty() || model.empty()) {
        return std::make_shared<WordEmbedder>();
    }
    return std::make_shared<ServerEmbedder>(server, model, stop);
}

}  // namespace tovin
