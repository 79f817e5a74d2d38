#include "TovinInfer/Decisions/OskaDecisionClient.h"

#include <chrono>

#include "TovinCore/Engine/InferenceError.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {

namespace {

// JSON booleans count as the numbers 1 and 0.
std::optional<double> decisionNumber(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) {
        return std::nullopt;
    }
    if (it->is_boolean()) {
        return it->get<bool>() ? 1.0 : 0.0;
    }
    if (it->is_number()) {
        return it->get<double>();
    }
    return std::nullopt;
}

}  // namespace

OskaDecisionClient::OskaDecisionClient(Url base, std::shared_ptr<const HttpClient> session)
    : base_(std::move(base)), session_(std::move(session)) {
    if (!isLocal(base_)) {
        throw InferenceError::notLocal(base_.string());
    }
}

bool OskaDecisionClient::isLocal(const Url& base) {
    return base.hasAuthority() && (base.host() == "127.0.0.1" || base.host() == "localhost");
}

std::string OskaDecisionClient::appending(const Url& base, std::string_view component) {
    std::string text = base.string();
    const std::size_t cut = text.find_first_of("?#");
    if (cut != std::string::npos) {
        text.resize(cut);
    }
    if (text.empty() || text.back() != '/') {
        text += '/';
    }
    return text + std::string(component);
}

DecisionAnswers OskaDecisionClient::decide(std::string_view state,
                                           const DecisionQuestions& questions,
                                           std::stop_token stop) {
    HttpRequest request;
    request.method = "POST";
    request.url = appending(base_, "decide");
    request.headers.set("Content-Type", "application/json");
    request.idleTimeout = std::chrono::seconds(5);
    request.body = Json{{"state", std::string(state)}, {"questions", encode(questions)}}.dump();
    const HttpResponse response = session_->send(request, stop);
    if (response.status != 200) {
        throw InferenceError::badReply();
    }
    return decode(response.body);
}

Json OskaDecisionClient::encode(const DecisionQuestions& questions) {
    Json encoded = Json::object();
    for (const auto& [id, question] : questions) {
        if (const auto* yesNo = question.as<DecisionQuestion::YesNo>()) {
            encoded[id] = Json{{"type", "noul"}, {"instructions", yesNo->instructions}};
        } else if (const auto* choice = question.as<DecisionQuestion::Choice>()) {
            Json criteria = Json::object();
            Json order = Json::array();
            for (const auto& option : choice->options) {
                if (!criteria.contains(option.label)) {
                    criteria[option.label] = option.meaning;
                    order.push_back(option.label);
                }
            }
            encoded[id] = Json{{"type", "choice"},
                               {"instructions", choice->instructions},
                               {"criteria", criteria},
                               {"order", order}};
        }
    }
    return encoded;
}

DecisionAnswers OskaDecisionClient::decode(std::string_view body) {
    const Json reply = parseJson(body);
    if (!reply.is_object()) {
        throw InferenceError::badReply();
    }
    const auto answers = reply.find("answers");
    if (answers == reply.end() || !answers->is_object()) {
        throw InferenceError::badReply();
    }
    for (const auto& [id, entry] : answers->items()) {
        if (!entry.is_object()) {
            throw InferenceError::badReply();
        }
    }
    DecisionAnswers result;
    for (const auto& [id, entry] : answers->items()) {
        if (const auto probability = decisionNumber(entry, "noul")) {
            result.emplace(id, DecisionAnswer::YesNo{*probability});
            continue;
        }
        const auto choice = entry.find("choice");
        if (choice != entry.end() && choice->is_string()) {
            result.emplace(id,
                           DecisionAnswer::Choice{choice->get<std::string>(),
                                                  decisionNumber(entry, "confidence").value_or(0)});
        }
    }
    return result;
}

}  // namespace tovin
