#include "TovinInfer/Decisions/OllamaDevareRuv.h"

#include <chrono>
#include <set>

#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Models/AssistantProblem.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinCore/Updates/AppVersion.h"
#include "TovinInfer/Decisions/OskaDecisionClient.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {

namespace {

std::optional<Json> ollamaRead(const Url& base, std::string_view path, const HttpClient& session,
                               std::stop_token stop) {
    try {
        HttpRequest request;
        request.url = OskaDecisionClient::appending(base, path);
        request.idleTimeout = std::chrono::seconds(2);
        request.totalTimeout = std::chrono::seconds(2);
        const HttpResponse response = session.send(request, stop);
        if (response.status != 200) {
            return std::nullopt;
        }
        std::optional<Json> parsed = tryParseJson(response.body);
        if (!parsed || !parsed->is_object()) {
            return std::nullopt;
        }
        return parsed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::shared_ptr<OllamaDevareRuv> OllamaDevareRuv::engine(const Status& status) {
    if (const auto* ready = std::get_if<Ready>(&status)) {
        return ready->engine;
    }
    return nullptr;
}

OllamaDevareRuv::OllamaDevareRuv(Url base, std::string model,
                                 std::shared_ptr<const HttpClient> session)
    : base_(std::move(base)), model_(std::move(model)), session_(std::move(session)) {
    if (!OskaDecisionClient::isLocal(base_)) {
        throw InferenceError::notLocal(base_.string());
    }
}

DecisionAnswers OllamaDevareRuv::decide(std::string_view state, const DecisionQuestions& questions,
                                        std::stop_token stop) {
    return decide(std::map<std::string, std::string>{{"state", std::string(state)}}, questions,
                  stop);
}

DecisionAnswers OllamaDevareRuv::decide(const std::map<std::string, std::string>& fields,
                                        const DecisionQuestions& questions, std::stop_token stop) {
    HttpRequest request;
    request.method = "POST";
    request.url = OskaDecisionClient::appending(base_, "v1/devareruv");
    request.headers.set("Content-Type", "application/json");
    request.idleTimeout = std::chrono::seconds(12);
    request.body = body(model_, fields, questions, true);
    const auto start = Trace::now();
    const HttpResponse response = session_->send(request, stop);
    Trace::http(request, response.status, response.body, start);
    if (response.status != 200) {
        throw InferenceError::badReply();
    }
    return OskaDecisionClient::decode(response.body);
}

std::string OllamaDevareRuv::body(std::string_view model,
                                  const std::map<std::string, std::string>& fields,
                                  const DecisionQuestions& questions, bool keepAlive) {
    Json encoded = OskaDecisionClient::encode(questions);
    for (auto& [id, question] : encoded.items()) {
        question.erase("order");
    }
    Json state = Json::object();
    for (const auto& [key, value] : fields) {
        state[key] = value;
    }
    Json object{{"model", std::string(model)}, {"state", state}, {"questions", encoded}};
    if (keepAlive) {
        object["keep_alive"] = "30m";
    }
    return object.dump();  // nlohmann's object keeps its keys sorted
}

OllamaDevareRuv::Status OllamaDevareRuv::find(const Url& base,
                                              std::shared_ptr<const HttpClient> session,
                                              std::stop_token stop) {
    const auto version = ollamaRead(base, "api/version", *session, stop);
    if (!version) {
        return NoOllama{};
    }
    const auto text = version->find("version");
    if (text == version->end() || !text->is_string()) {
        return NoOllama{};
    }
    const std::string reported = text->get<std::string>();
    if (AppVersion(reported) < AppVersion(minimumVersion)) {
        return OldOllama{reported};
    }
    std::set<std::string> names;
    if (const auto tags = ollamaRead(base, "api/tags", *session, stop)) {
        const auto list = tags->find("models");
        if (list != tags->end() && list->is_array()) {
            for (const Json& entry : *list) {
                if (!entry.is_object()) {
                    continue;
                }
                const auto name = entry.find("name");
                if (name == entry.end() || !name->is_string()) {
                    continue;
                }
                std::string value = name->get<std::string>();
                if (value.ends_with(":latest")) {
                    value.resize(value.size() - 7);
                }
                names.insert(std::move(value));
            }
        }
    }
    for (const std::string_view candidate : models) {
        if (names.contains(std::string(candidate))) {
            try {
                return Ready{
                    std::make_shared<OllamaDevareRuv>(base, std::string(candidate), session)};
            } catch (const InferenceError&) {
                return NoModel{};
            }
        }
    }
    return NoModel{};
}

void OllamaDevareRuv::pull(std::string_view name, const Url& base,
                           const std::function<void(double)>& progress,
                           std::shared_ptr<const HttpClient> session, std::stop_token stop) {
    HttpRequest request;
    request.method = "POST";
    request.url = OskaDecisionClient::appending(base, "api/pull");
    request.idleTimeout = std::chrono::seconds(3600);
    request.body = Json{{"model", std::string(name)}, {"stream", true}}.dump();
    int status = 0;
    std::string pending;
    const auto readLine = [&](std::string_view line) {
        const Json parsed = tryParseJson(line).value_or(Json());
        if (!parsed.is_object()) {
            return;
        }
        if (const auto error = parsed.find("error"); error != parsed.end() && error->is_string()) {
            throw AssistantProblem(error->get<std::string>());
        }
        const auto total = parsed.find("total");
        const auto completed = parsed.find("completed");
        if (total != parsed.end() && total->is_number() && completed != parsed.end() &&
            completed->is_number() && total->get<double>() > 0) {
            progress(completed->get<double>() / total->get<double>());
        }
    };
    session->stream(
        request,
        [&](const HttpResponse& head) {
            status = head.status;
            return status == 200;
        },
        [&](std::string_view piece) {
            // Only the new bytes can end a line: a long line is never searched twice.
            std::size_t start = 0;
            std::size_t end = pending.size();
            pending += piece;
            for (; (end = pending.find('\n', end)) != std::string::npos; start = ++end) {
                readLine(std::string_view(pending).substr(start, end - start));
            }
            pending.erase(0, start);
            return true;
        },
        stop);
    if (status != 200) {
        throw InferenceError::badReply();
    }
    if (!pending.empty()) {
        readLine(pending);
    }
    progress(1.0);
}

}  // namespace tovin
