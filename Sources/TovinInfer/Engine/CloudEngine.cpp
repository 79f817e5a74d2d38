#include "TovinInfer/Engine/CloudEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Engine/SlowAssistant.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinInfer/Engine/ChatStream.h"
#include "TovinInfer/Engine/LocalServerEngine.h"
#include "TovinInfer/Engine/OpenRouterCatalog.h"
#include "TovinInfer/Local/LocalAssistantEngine.h"
#include "TovinInfer/Local/ServerAddress.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Http/HttpError.h"
#include "TovinPlatform/Http/HttpRequest.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {

namespace {

struct MustThinkSet {
    std::mutex mutex;
    std::set<std::string> models;
};

MustThinkSet& mustThinkSet() {
    static MustThinkSet set;
    return set;
}

// The start of a reply as text, for errors and refusal words: only the first bytes count, so a
// large error page costs nothing more.
std::string cloudReplyExcerpt(std::string_view reply, std::size_t bytes) {
    return text::repairUtf8(reply.substr(0, std::min(bytes, reply.size())));
}

// Seconds in a Retry-After header: only digits with an optional fraction count, so "nan",
// "inf", signs and dates take the default wait.
std::optional<double> cloudRetryAfterSeconds(const std::optional<std::string>& header) {
    if (!header || header->empty()) {
        return std::nullopt;
    }
    const std::string& value = *header;
    std::size_t i = 0;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
        ++i;
    }
    if (i == 0) {
        return std::nullopt;
    }
    if (i < value.size() && value[i] == '.') {
        std::size_t fraction = ++i;
        while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
            ++i;
        }
        if (i == fraction) {
            return std::nullopt;
        }
    }
    if (i != value.size()) {
        return std::nullopt;
    }
    return std::strtod(value.c_str(), nullptr);
}

bool cloudContainsIgnoringCase(std::string_view haystack, std::string_view needle) {
    return text::lowercased(haystack).find(text::lowercased(needle)) != std::string::npos;
}

bool cloudIsLoopbackHost(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1";
}

// What a reply asked for and the service's own counts, for a developer watching the tools.
void cloudDebugTools(const std::string& bytes) {
    std::string names;
    try {
        for (const auto& call : CloudEngine::reply(bytes).calls) {
            names += (names.empty() ? "\"" : ", \"") + call.name + "\"";
        }
    } catch (const std::exception&) {
        // The reply's own reading says what is wrong with it.
    }
    std::string server = "none";
    std::int64_t prompt = 0;
    std::int64_t cached = 0;
    auto parsed = tryParseJson(bytes).value_or(nlohmann::json());
    if (parsed.is_object() && parsed.contains("usage") && parsed["usage"].is_object()) {
        const auto& usage = parsed["usage"];
        if (usage.contains("server_tool_use_details")) {
            server = codec::describe(usage["server_tool_use_details"]);
        }
        if (usage.contains("prompt_tokens") && usage["prompt_tokens"].is_number_integer()) {
            prompt = usage["prompt_tokens"].get<std::int64_t>();
        }
        if (usage.contains("prompt_tokens_details") && usage["prompt_tokens_details"].is_object() &&
            usage["prompt_tokens_details"].contains("cached_tokens") &&
            usage["prompt_tokens_details"]["cached_tokens"].is_number_integer()) {
            cached = usage["prompt_tokens_details"]["cached_tokens"].get<std::int64_t>();
        }
    }
    std::fputs(
        fmt::format("tools: [{}] server: {} prompt: {} cached: {}\n", names, server, prompt, cached)
            .c_str(),
        stderr);
}

}  // namespace

CloudEngine::Failure::Failure(std::exception_ptr error, bool retryable,
                              std::chrono::duration<double> wait)
    : Error("retry"), error(std::move(error)), retryable(retryable), wait(wait) {}

CloudEngine::CloudEngine(std::string key, ModelFunction model,
                         std::shared_ptr<const HttpClient> client, ReasoningFunction reasoning,
                         FallbacksFunction fallbacks, Clock* clock)
    : base(OnlineServices::base(OnlineService::openRouter)),
      reasoning(reasoning ? std::move(reasoning) : [] { return Reasoning::automatic; }),
      fallbacks(fallbacks ? std::move(fallbacks) : [] { return std::vector<std::string>{}; }),
      key_(std::move(key)),
      model_(std::move(model)),
      client_(std::move(client)) {
    Clock* sleeper = clock ? clock : &SystemClock::shared();
    pause = [sleeper](std::chrono::duration<double> wait, std::stop_token stop) {
        if (!sleeper->sleepFor(std::chrono::duration_cast<Clock::Duration>(wait), stop)) {
            throw Cancelled();
        }
    };
}

CloudEngine::CloudEngine(std::string key, std::string model,
                         std::shared_ptr<const HttpClient> client)
    : CloudEngine(
          std::move(key), [model = std::move(model)] { return model; }, std::move(client)) {}

CloudEngine CloudEngine::at(OnlineService to, std::optional<Url> address) const {
    CloudEngine copy = *this;
    copy.service = to;
    copy.base = std::move(address);
    if (to != OnlineService::openRouter) {
        copy.fallbacks = [] { return std::vector<std::string>{}; };
    }
    return copy;
}

CloudEngine CloudEngine::forBrowsing(const std::string& model) const {
    CloudEngine browsing = CloudEngine(key_, model, client_).at(service, base);
    browsing.pause = pause;
    browsing.firstWordLimit = firstWordLimit;
    browsing.callLimit = callLimit;
    browsing.reasoning = [] { return Reasoning::off; };
    return browsing;
}

std::optional<std::string> CloudEngine::endpoint() const {
    if (!base) {
        return std::nullopt;
    }
    if (base->scheme() != "https" &&
        !(base->scheme() == "http" && cloudIsLoopbackHost(base->host()))) {
        return std::nullopt;
    }
    std::string address = base->string();
    if (!address.ends_with('/')) {
        address += '/';
    }
    return address + "chat/completions";
}

CloudEngine::Reasoning CloudEngine::currentReasoning() const {
    if (auto level = ReasoningOverride::current()) {
        return *level;
    }
    return reasoning();
}

HttpRequest CloudEngine::request(std::chrono::seconds idle) const {
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint().value_or("");
    request.headers.set("Content-Type", "application/json");
    request.headers.set("Authorization", "Bearer " + key_);
    if (service == OnlineService::openRouter) {
        request.headers.set("X-Title", "Tovin");
    }
    request.idleTimeout = idle;
    request.totalTimeout = callLimit;
    return request;
}

bool CloudEngine::mustThink(const std::string& model) {
    auto& set = mustThinkSet();
    std::lock_guard lock(set.mutex);
    return set.models.contains(model);
}

void CloudEngine::clearMustThink() {
    auto& set = mustThinkSet();
    std::lock_guard lock(set.mutex);
    set.models.clear();
}

std::string CloudEngine::complete(const std::vector<ChatTurn>& turns, int maxTokens, bool json,
                                  std::stop_token stop) const {
    if (!endpoint()) {
        throw InferenceError::badReply();
    }
    nlohmann::json requestBody = body(turns, model_(), maxTokens, json);
    apply(currentReasoning(), requestBody, service);
    return send(std::move(requestBody), request(std::chrono::seconds(120)), std::move(stop));
}

std::string CloudEngine::generate(const std::vector<ChatTurn>& turns, bool, int maxTokens,
                                  std::stop_token stop) {
    return LocalServerEngine::content(complete(turns, maxTokens, false, std::move(stop)));
}

std::string CloudEngine::generateJSON(const std::vector<ChatTurn>& turns, bool, int maxTokens,
                                      const std::optional<std::set<std::string>>&,
                                      std::stop_token stop) {
    return LocalServerEngine::content(complete(turns, maxTokens, true, std::move(stop)));
}

void CloudEngine::check(std::stop_token stop, std::optional<std::chrono::milliseconds> within) {
    // Without an address there is nothing to test; and only a service that answered 200 passes
    // with a reply that has no usable text.
    const Streaming::Binding streamed([](const std::string&) {});
    CloudEngine bounded = *this;
    if (within) {
        bounded.firstWordLimit = within;
        bounded.callLimit = *within;
    }
    std::string reply;
    try {
        reply = bounded.complete({ChatTurn{ChatTurn::Role::user, "Reply with the word OK."}}, 256,
                                 false, stop);
    } catch (const InferenceError& error) {
        // A path the server doesn't serve is told from a model it doesn't have, as a task's turn
        // tells them.
        const auto* http = error.as<InferenceError::Http>();
        if (http != nullptr && http->status == 404 && service == OnlineService::custom) {
            if (auto path = missingPath(http->body, stop)) {
                throw *path;
            }
        }
        throw;
    }
    try {
        (void)LocalServerEngine::content(reply);
    } catch (const InferenceError& error) {
        if (!error.as<InferenceError::BadReply>()) {
            throw;
        }
    }
}

AgentReply CloudEngine::respond(const std::vector<AgentMessage>& messages,
                                const std::vector<ToolSpec>& tools, bool webTools, int maxTokens,
                                std::stop_token stop) {
    if (!endpoint()) {
        throw InferenceError::badReply();
    }
    const bool router = service == OnlineService::openRouter;
    nlohmann::json requestBody = toolBody(messages, tools, webTools && router, model_(), maxTokens);
    apply(currentReasoning(), requestBody, service);
    if (router) {
        requestBody["usage"] = {{"include", true}};
    }
    auto started = std::chrono::steady_clock::now();
    std::string bytes;
    try {
        bytes = send(std::move(requestBody), request(std::chrono::seconds(180)), stop);
    } catch (const InferenceError& error) {
        if (const auto* http = error.as<InferenceError::Http>()) {
            if (http->status == 404 && service == OnlineService::custom) {
                if (auto path = missingPath(http->body, stop)) {
                    throw AssistantProblem(path->message());
                }
            }
            throw problem(http->status, service);
        }
        throw;
    }
    if (std::getenv("TOVIN_DEBUG_TOOLS") != nullptr) {
        cloudDebugTools(bytes);
    }
    AgentReply result = replyReleasing(std::move(bytes));
    if (result.usage) {
        result.usage->seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    return result;
}

std::optional<std::int64_t> CloudEngine::contextLimit() const {
    if (service != OnlineService::openRouter) {
        return std::nullopt;
    }
    return OpenRouterCatalog::shared().context(model_());
}

std::string CloudEngine::send(nlohmann::json requestBody, const HttpRequest& request,
                              std::stop_token stop) const {
    std::vector<std::string> models;
    std::optional<std::string> chosen;
    if (auto it = requestBody.find("model"); it != requestBody.end() && it->is_string()) {
        chosen = it->get<std::string>();
        models.push_back(*chosen);
    }
    for (auto& fallback : fallbacks()) {
        if (fallback != chosen) {
            models.push_back(std::move(fallback));
        }
    }
    if (models.empty()) {
        throw InferenceError::badReply();
    }
    std::exception_ptr last = std::make_exception_ptr(InferenceError::badReply());
    for (const auto& model : models) {
        requestBody["model"] = model;
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                return sendOnce(requestBody, request, stop);
            } catch (const Failure& failure) {
                if (!failure.retryable) {
                    std::rethrow_exception(failure.error);
                }
                last = failure.error;
                if (attempt == 0) {
                    pause(failure.wait, stop);
                }
            }
        }
    }
    std::rethrow_exception(last);
}

std::string CloudEngine::sendOnce(const nlohmann::json& requestBody, const HttpRequest& request,
                                  std::stop_token stop) const {
    using Seconds = std::chrono::duration<double>;
    try {
        return sendAdapting(requestBody, request, stop);
    } catch (const Failure&) {
        throw;
    } catch (const InferenceError& error) {
        const auto* http = error.as<InferenceError::Http>();
        if (http && http->status == 429) {
            throw Failure(std::current_exception(), true, Seconds(3));
        }
        if (http && http->status >= 500) {
            throw Failure(std::current_exception(), true, Seconds(1));
        }
        throw Failure(std::current_exception(), false, Seconds(0));
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::timedOut &&
            error.timeout() == HttpError::Timeout::total) {
            throw Failure(std::make_exception_ptr(Unfinished(fmt::format(
                              "{} didn\u2019t finish its reply in {}, so the task stopped "
                              "there. Try again, or choose another assistant in Settings "
                              "\u203A Assistant.",
                              OnlineServices::name(service), SlowAssistant::duration(callLimit)))),
                          false, Seconds(0));
        }
        switch (error.kind()) {
            case HttpError::Kind::timedOut:
            case HttpError::Kind::connectionLost:
            case HttpError::Kind::cannotConnect:
            case HttpError::Kind::notConnected:
                throw Failure(std::current_exception(), true, Seconds(1));
            case HttpError::Kind::cancelled:
                throw Failure(std::make_exception_ptr(Cancelled()), false, Seconds(0));
            default:
                throw Failure(std::current_exception(), false, Seconds(0));
        }
    } catch (...) {
        throw Failure(std::current_exception(), false, Seconds(0));
    }
}

std::string CloudEngine::sendAdapting(nlohmann::json requestBody, const HttpRequest& prepared,
                                      std::stop_token stop) const {
    if (auto it = requestBody.find("model");
        it != requestBody.end() && it->is_string() && mustThink(it->get<std::string>())) {
        if (auto thinking = lowestThinking(requestBody)) {
            requestBody = std::move(*thinking);
        }
    }
    auto sink = Streaming::onText();
    if (sink) {
        requestBody["stream"] = true;
        requestBody["stream_options"] = {{"include_usage", true}};
    }
    HttpRequest request = prepared;
    request.body = dumpJson(requestBody);
    ChatStream::Sink onText;
    if (sink) {
        onText = [&sink](const std::string& piece) { (*sink)(piece); };
    }
    auto [bytes, response] =
        ChatStream::exchange(request, *client_, onText, stop, sink ? firstWordLimit : std::nullopt);
    const int status = response.status;
    if (status == 200) {
        return std::move(bytes);
    }
    if (status == 429 || status >= 500) {
        double seconds = cloudRetryAfterSeconds(response.headers.value("Retry-After"))
                             .value_or(status == 429 ? 3.0 : 1.0);
        seconds = std::clamp(seconds, 0.5, 10.0);
        throw Failure(
            std::make_exception_ptr(InferenceError::http(status, cloudReplyExcerpt(bytes, 200))),
            true, std::chrono::duration<double>(seconds));
    }
    if (status == 400) {
        const std::string refusal = cloudReplyExcerpt(bytes, 600);
        const bool aboutReasoning = cloudContainsIgnoringCase(refusal, "reasoning");
        if (auto thinking = lowestThinking(requestBody); thinking && aboutReasoning) {
            if (auto model = requestBody.find("model");
                model != requestBody.end() && model->is_string()) {
                auto& set = mustThinkSet();
                std::lock_guard lock(set.mutex);
                set.models.insert(model->get<std::string>());
            }
            return sendAdapting(std::move(*thinking), prepared, stop);
        }
        if ((requestBody.contains("reasoning") || requestBody.contains("reasoning_effort")) &&
            aboutReasoning) {
            nlohmann::json plain = requestBody;
            plain.erase("reasoning");
            plain.erase("reasoning_effort");
            return sendAdapting(std::move(plain), prepared, stop);
        }
        if (cloudContainsIgnoringCase(refusal, "Server tool")) {
            if (auto without = withoutThinkingOff(requestBody)) {
                return sendAdapting(std::move(*without), prepared, stop);
            }
            if (auto exa = withExa(requestBody)) {
                return sendAdapting(std::move(*exa), prepared, stop);
            }
        }
    }
    throw InferenceError::http(status, cloudReplyExcerpt(bytes, 200));
}

std::optional<CloudEngine::NoPath> CloudEngine::missingPath(std::string_view reply,
                                                            std::stop_token stop) const {
    const std::string asked = endpoint().value_or("");
    const std::string said = ServerAddress::said(reply);
    // Whether the server's own list has the model, when it can be read.
    std::optional<bool> listed;
    try {
        HttpRequest request;
        request.method = "GET";
        std::string models =
            asked.substr(0, asked.size() - std::string_view("chat/completions").size());
        request.url = models + "models";
        request.headers.set("Authorization", "Bearer " + key_);
        request.idleTimeout = std::chrono::seconds(5);
        request.totalTimeout = std::chrono::seconds(5);
        request.maxBodyBytes = 4u << 20;
        const HttpResponse response = client_->send(request, std::move(stop));
        if (response.status == 200) {
            const auto names = LocalAssistantEngine::names(response.body);
            if (!names.empty()) {
                listed = std::ranges::find(names, model_()) != names.end();
            }
        }
    } catch (const std::exception&) {
    }
    if (!LocalAssistantEngine::missesPath(said, model_(), listed)) {
        return std::nullopt;
    }
    const auto address = Url::parse(asked);
    const std::string where =
        address ? "The server at " + address->origin() + " has no " + address->path()
                : "The server has no " + asked;
    return NoPath(where +
                      (LocalAssistantEngine::hasWords(said)
                           ? " (it answered \u201c" + said + "\u201d)"
                           : std::string(" (it answered 404 with no words)")) +
                      ". Check its address in Settings \u203A Assistant.",
                  asked, ServerAddress::saidWhole(reply));
}

AssistantProblem CloudEngine::problem(int status, OnlineService service) {
    const std::string name = OnlineServices::name(service);
    switch (status) {
        case 401:
        case 403:
            return AssistantProblem(name +
                                    " refused the key. Check it in Settings \u203A Assistant.");
        case 402:
            return AssistantProblem(
                name +
                " is out of credit. Add credit there, or choose another assistant in Settings "
                "\u203A Assistant.");
        case 404:
            return AssistantProblem(
                name +
                " doesn\u2019t know the assistant chosen. Pick another in Settings \u203A "
                "Assistant.");
        case 429:
            return AssistantProblem(name + " is busy. Try again in a minute.");
        default:
            return AssistantProblem(
                fmt::format("{} didn\u2019t answer (error {}). Try again.", name, status));
    }
}

}  // namespace tovin
