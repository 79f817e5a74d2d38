#include "TovinInfer/Local/LocalAssistantEngine.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Engine/SlowAssistant.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinCore/Limits/CallLimits.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinInfer/Engine/ChatStream.h"
#include "TovinInfer/Engine/CloudEngine.h"
#include "TovinInfer/Engine/LlamaEngine.h"
#include "TovinInfer/Engine/LocalServerEngine.h"
#include "TovinInfer/Local/LocalAppStarter.h"
#include "TovinInfer/Local/ReadingWatch.h"
#include "TovinInfer/Local/ServerAddress.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Concurrency/TaskContext.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Http/HttpError.h"
#include "TovinPlatform/Http/HttpRequest.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AbbreviatingHome.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

std::string localEngineExcerpt(std::string_view reply, std::size_t bytes) {
    return text::repairUtf8(reply.substr(0, std::min(bytes, reply.size())));
}

std::string localEngineLower(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return lowered;
}

// The server's root for what the person typed; InferenceError notLocal (with the address as
// typed, trimmed) when it is no address of this computer.
Url localEngineBase(const std::string& address) {
    auto base = ServerAddress::base(address);
    if (!base) {
        throw InferenceError::notLocal(address);
    }
    if (base->host().empty() || !LocalAssistantEngine::isLocalHost(*base)) {
        throw InferenceError::notLocal(text::trimWhitespaceAndNewlines(address));
    }
    return *base;
}

LocalAssistantEngine::Starter defaultStarter(std::shared_ptr<const HttpClient> session) {
    return [session](const LocalAssistant& assistant, std::stop_token stop) {
        LocalAppStarter::start(
            assistant, std::chrono::seconds(90),
            [session, address = assistant.address](std::stop_token probeStop) {
                (void)LocalAssistantEngine::installed(address, *session, std::move(probeStop));
            },
            SystemClock::shared(), AppPaths::current().home(), std::move(stop));
    };
}

}  // namespace

bool LocalAssistantEngine::isLocalHost(const Url& url) {
    const std::string host = localEngineLower(url.host());
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

LocalAssistantEngine::LocalAssistantEngine(const LocalAssistant& assistant,
                                           std::shared_ptr<const HttpClient> session)
    : LocalAssistantEngine(localEngineBase(assistant.address), assistant.name, assistant.app,
                           std::move(session)) {}

LocalAssistantEngine::LocalAssistantEngine(const LocalAssistant& assistant, Reasoning level,
                                           std::shared_ptr<const HttpClient> session)
    : LocalAssistantEngine(assistant, std::move(session)) {
    reasoning = level;
}

LocalAssistantEngine::LocalAssistantEngine(Url base, std::string name, App app,
                                           std::shared_ptr<const HttpClient> session)
    : base_(ServerAddress::base(base.string()).value_or(base)),
      name_(std::move(name)),
      app_(app),
      session_(std::move(session)) {
    if (base_.host().empty() || !isLocalHost(base_)) {
        throw InferenceError::notLocal(base.string());
    }
    starter = defaultStarter(session_);
}

void LocalAssistantEngine::noThinking(nlohmann::json& body) const {
    const Reasoning level = ReasoningOverride::current().value_or(reasoning);
    const bool on =
        level == Reasoning::low || level == Reasoning::medium || level == Reasoning::high;
    if (app_ == App::ollama) {
        body["think"] = on;
    } else if (!on) {
        // vLLM refuses an effort it does not list; its templates read the switch.
        if (app_ != App::vllm) {
            body["reasoning_effort"] = "none";
        }
        body["chat_template_kwargs"] = {{"enable_thinking", false}};
    }
}

std::string LocalAssistantEngine::send(nlohmann::json& body, std::chrono::seconds timeout,
                                       std::stop_token stop) const {
    HttpRequest request;
    request.method = "POST";
    request.url = ServerAddress::endpoint(base_, "v1/chat/completions");
    request.idleTimeout = timeout;
    request.totalTimeout = callLimit;
    request.headers.set("Content-Type", "application/json");
    if (key) {
        request.headers.set("Authorization", "Bearer " + *key);
    }
    const auto sink = Streaming::onText();
    if (sink) {
        body["stream"] = true;
        body["stream_options"] = {{"include_usage", true}};
        if (managed) {
            // llama-server streams how much of the prompt it has read.
            body["return_progress"] = true;
        }
    }
    request.body = dumpJson(body);
    // What a streamed turn has written, for the sentence when it runs out of time: the pieces of
    // the reply and of its thinking (a piece is a token as the server streams them), from the
    // first. Counted on this thread, which reads the stream.
    // A long tool call streams only its progress, not its tokens: then what it wrote is not
    // known.
    std::optional<std::int64_t> written;
    std::optional<std::chrono::steady_clock::time_point> writingSince;
    bool callWritten = false;
    const auto count = [&](const std::string& piece) {
        if (Streaming::statusLine(piece)) {
            return;
        }
        if (Streaming::writingProgress(piece)) {
            callWritten = true;
            return;
        }
        if (!writingSince) {
            writingSince = std::chrono::steady_clock::now();
        }
        written = written.value_or(0) + 1;
    };
    if (sink) {
        written = 0;
    }
    std::pair<std::string, HttpResponse> reply;
    try {
        reply = exchange(request, sink, count, stop);
    } catch (const HttpError& error) {
        // A server that wrote and then dropped the connection did answer: nothing is to be
        // started, and the person learns that the reply broke off, not that nothing answers.
        // Tovin's own engine is restarted by its caller instead.
        if (error.kind() == HttpError::Kind::connectionLost && writingSince && !managed) {
            throw AssistantProblem(
                (app_ == App::other ? std::string("The server")
                                    : std::string(LocalAssistant::appLabel(app_))) +
                " stopped in the middle of its reply: the connection was lost. Try again, or "
                "check it in Settings \u203a Assistant.");
        }
        if (error.kind() != HttpError::Kind::timedOut) {
            throw;
        }
        const double writing =
            writingSince
                ? std::chrono::duration<double>(std::chrono::steady_clock::now() - *writingSince)
                      .count()
                : 0.0;
        if (callWritten && written == 0) {
            written.reset();
        }
        Trace::event("assistant.slow",
                     Json{{"written", written ? Json(*written) : Json()},
                          {"seconds", writing},
                          {"limit", std::chrono::duration<double>(callLimit).count()}},
                     TaskScope::id());
        throw SlowAssistant(written, writing, callLimit);
    }
    auto& [bytes, response] = reply;
    const int status = response.status;
    if (status == 200) {
        return std::move(bytes);
    }
    if (status == 400) {
        const auto think = body.find("think");
        if (think != body.end() && think->is_boolean() && think->get<bool>() &&
            localEngineLower(localEngineExcerpt(bytes, 400)).find("think") != std::string::npos) {
            body["think"] = false;
            return send(body, timeout, std::move(stop));
        }
    }
    throw InferenceError::http(status, localEngineExcerpt(bytes, 4000));
}

std::pair<std::string, HttpResponse> LocalAssistantEngine::exchange(
    const HttpRequest& request, const std::shared_ptr<const Streaming::Sink>& sink,
    const std::function<void(const std::string&)>& count, std::stop_token stop) const {
    std::pair<std::string, HttpResponse> reply;
    if (sink && managed) {
        // The watch fills the silence while the server reads a long prompt; it ends with the
        // request, and a stopped task also asks the server to drop the request.
        auto watch =
            std::make_shared<ReadingWatch>(base_.string(), key, session_, SystemClock::shared());
        std::jthread watcher = TaskContext::spawn([watch, sink](std::stop_token watchStop) {
            watch->run([sink](const std::string& line) { (*sink)(line); }, watchStop);
        });
        const auto sent = std::chrono::steady_clock::now();
        std::mutex firstLock;
        bool first = true;
        try {
            reply = ChatStream::exchange(
                request, *session_,
                [&](const std::string& piece) {
                    bool isFirst = false;
                    {
                        std::lock_guard lock(firstLock);
                        isFirst = std::exchange(first, false);
                    }
                    if (isFirst) {
                        watch->finished(
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - sent)
                                .count());
                    }
                    if (!Streaming::statusLine(piece)) {
                        watch->showed();
                    }
                    count(piece);
                    (*sink)(piece);
                },
                stop, firstWordLimit);
        } catch (...) {
            watcher.request_stop();
            if (stop.stop_requested()) {
                watch->cancel();
            }
            throw;
        }
        watcher.request_stop();
    } else {
        ChatStream::Sink onText;
        if (sink) {
            onText = [&sink, &count](const std::string& piece) {
                count(piece);
                (*sink)(piece);
            };
        }
        reply = ChatStream::exchange(request, *session_, onText, stop,
                                     sink ? firstWordLimit : std::nullopt);
    }
    return reply;
}

std::string LocalAssistantEngine::post(nlohmann::json& body, std::chrono::seconds timeout,
                                       std::stop_token stop) {
    try {
        return send(body, timeout, stop);
    } catch (const InferenceError& error) {
        if (const auto* http = error.as<InferenceError::Http>()) {
            if (http->body.find("exceed_context_size") != std::string::npos ||
                http->body.find("context_length_exceeded") != std::string::npos) {
                throw AssistantProblem("This task needs more room than " +
                                       (name_ == "tovin" ? std::string("the assistant") : name_) +
                                       " has on this computer. Raise its conversation length in "
                                       "Settings › Assistant › "
                                       "Advanced, or turn off apps you don’t need in Plugins.");
            }
            if (managed) {
                throw engineProblem(http->status, LlamaEngine::logFile());
            }
            // Whether the server's own list has the model tells a missing model from a missing
            // path; a list that can't be read tells nothing.
            std::optional<bool> listed;
            if (http->status == 404) {
                try {
                    const auto names = installed(base_.string(), *session_, stop);
                    if (!names.empty()) {
                        listed = std::ranges::find(names, name_) != names.end();
                    }
                } catch (const Cancelled&) {
                    throw;
                } catch (const std::exception&) {
                }
            }
            const std::string address = ServerAddress::endpoint(base_, "v1/chat/completions");
            throw Refused(problem(http->status, app_, name_, http->body, address, listed),
                          http->status, http->body, listed, address);
        }
        throw;
    } catch (const HttpError& error) {
        if ((error.kind() != HttpError::Kind::cannotConnect &&
             error.kind() != HttpError::Kind::connectionLost) ||
            managed || !starter) {
            throw;
        }
    }
    const LocalAssistant assistant = LocalAssistant::make(app_, base_.string(), name_);
    try {
        starter(assistant, stop);
    } catch (const LocalAppStarter::Failure& failure) {
        if (failure.kind() == LocalAppStarter::Failure::Kind::notInstalled && app_ == App::other) {
            // A server of the person's own: there is no app to start, only the address to check.
            throw AssistantProblem("Nothing answers at " + base_.string() +
                                   ". Start the server there, or check its address in "
                                   "Settings › Assistant.");
        }
        if (failure.kind() == LocalAppStarter::Failure::Kind::notInstalled) {
            throw AssistantProblem(failure.label() +
                                   " isn’t running and Tovin couldn’t find it to start it. Open "
                                   "it, or let Tovin run the assistant in Settings › Assistant.");
        }
        throw AssistantProblem(std::string(LocalAssistant::appLabel(app_)) +
                               " didn’t start in time. Open it, then try again.");
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        throw AssistantProblem(std::string(LocalAssistant::appLabel(app_)) +
                               " didn’t start in time. Open it, then try again.");
    }
    return send(body, timeout, std::move(stop));
}

AssistantProblem LocalAssistantEngine::engineProblem(int status, const std::filesystem::path& log) {
    // Tovin's own engine: nothing in Settings mends it, another model may serve, and its log
    // says what went wrong.
    return AssistantProblem("Tovin\u2019s assistant engine couldn\u2019t answer (error " +
                            std::to_string(status) +
                            "). Choose another model in Settings \u203a Assistant, or see what "
                            "the engine wrote in " +
                            abbreviatingHome(log.string()) + ".");
}

AssistantProblem LocalAssistantEngine::problem(int status, App app, const std::string& name,
                                               std::string_view reply, std::string_view address,
                                               std::optional<bool> listed) {
    const std::string label =
        app == App::other ? "The server" : std::string(LocalAssistant::appLabel(app));
    const std::string said = ServerAddress::said(reply);
    if (status == 404 && missesPath(said, name, listed)) {
        // Another model would not mend a path the server doesn't serve; its address would.
        const auto asked = Url::parse(std::string(address));
        const std::string where =
            asked && !asked->host().empty()
                ? label + " at " + asked->origin() + " has no " + asked->path()
                : label + " has no " + (address.empty() ? "chat path" : std::string(address));
        return AssistantProblem(where +
                                (!hasWords(said) ? std::string(" (it answered 404 with no words)")
                                                 : " (it answered \u201c" + said + "\u201d)") +
                                ". Check the server\u2019s address in Settings \u203a Assistant.");
    }
    if (status == 404) {
        std::string message =
            label + " doesn\u2019t have " + name + ". Pick one it has in Settings \u203a Assistant";
        if (app == App::ollama) {
            message += " or in a terminal: ollama pull " + name;
        }
        return AssistantProblem(message + ".");
    }
    // The server answered: what it said names the trouble, not Tovin's guess at it.
    return AssistantProblem(answeredWithError(label, status, reply) +
                            ". Check it in Settings \u203a Assistant, then try again.");
}

bool LocalAssistantEngine::missesPath(std::string_view said, const std::string& name,
                                      std::optional<bool> listed) {
    std::string lower(said);
    std::ranges::transform(lower, lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Words that name a model, or a model list without it, say the model is what is missing.
    if (lower.find("model") != std::string::npos ||
        (!name.empty() && said.find(name) != std::string_view::npos) || listed == false) {
        return false;
    }
    // The list has the model: the path is what is missing, whatever the words.
    if (listed == true) {
        return true;
    }
    // Unknown: a server that says what it misses without naming a model misses the path; an
    // empty object or a bare status line is no words, and such a 404 is the missing model it
    // always was.
    return hasWords(said);
}

bool LocalAssistantEngine::hasWords(std::string_view said) {
    return std::ranges::any_of(said,
                               [](unsigned char c) { return std::isalpha(c) != 0 || c >= 0x80; });
}

std::string LocalAssistantEngine::answeredWithError(const std::string& label, int status,
                                                    std::string_view reply) {
    const std::string said = ServerAddress::said(reply);
    return label + " answered with error " + std::to_string(status) +
           (said.empty() ? std::string() : " (“" + said + "”)");
}

std::string LocalAssistantEngine::complete(const std::vector<ChatTurn>& turns, int maxTokens,
                                           bool json, std::stop_token stop) {
    nlohmann::json body = CloudEngine::body(turns, name_, maxTokens, json);
    noThinking(body);
    const std::string reply = post(body, std::chrono::seconds(300), std::move(stop));
    return withoutThinking(LocalServerEngine::content(reply));
}

std::string LocalAssistantEngine::generate(const std::vector<ChatTurn>& turns, bool /*large*/,
                                           int maxTokens, std::stop_token stop) {
    return complete(turns, maxTokens, false, std::move(stop));
}

std::string LocalAssistantEngine::generateJSON(const std::vector<ChatTurn>& turns, bool /*large*/,
                                               int maxTokens,
                                               const std::optional<std::set<std::string>>& /*keys*/,
                                               std::stop_token stop) {
    return complete(turns, maxTokens, true, std::move(stop));
}

void LocalAssistantEngine::check(std::stop_token stop,
                                 std::optional<std::chrono::milliseconds> within) {
    // Streamed, as a task's turns are: a server that answers only whole replies, or streams
    // nothing usable, fails here and not in the first task.
    const Streaming::Binding streamed([](const std::string&) {});
    LocalAssistantEngine bounded = *this;
    if (within) {
        bounded.firstWordLimit = within;
        bounded.callLimit = *within;
    }
    (void)bounded.generate({ChatTurn{ChatTurn::Role::user, "Reply with the word OK."}}, false, 16,
                           std::move(stop));
}

AgentReply LocalAssistantEngine::respond(const std::vector<AgentMessage>& messages,
                                         const std::vector<ToolSpec>& tools, bool /*webTools*/,
                                         int maxTokens, std::stop_token stop) {
    nlohmann::json body = CloudEngine::toolBody(messages, tools, false, name_, maxTokens);
    noThinking(body);
    const auto started = std::chrono::steady_clock::now();
    auto firstPiece = std::make_shared<const ChatStream::FirstPiece>(SystemClock::shared());
    std::string bytes;
    {
        TaskContext::Scope bound(ChatStream::withFirstPiece(TaskContext::current(), firstPiece));
        bytes = post(body, std::chrono::seconds(600), std::move(stop));
    }
    AgentReply reply = CloudEngine::replyReleasing(std::move(bytes));
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ReplyUsage usage = reply.usage.value_or(ReplyUsage{.assistant = name_});
    if (usage.assistant.empty()) {
        usage.assistant = name_;
    }
    usage.onThisComputer = true;
    usage.seconds = elapsed;
    if (auto seconds = firstPiece->seconds()) {
        usage.readSeconds = *seconds;
    }
    usage.cost.reset();
    reply.usage = usage;
    if (!reply.thinking && reply.text) {
        reply.thinking = thinking(*reply.text);
    }
    if (reply.text) {
        std::string text = withoutThinking(*reply.text);
        reply.text = text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
    }
    return reply;
}

std::optional<std::string> LocalAssistantEngine::thinking(std::string_view written) {
    const auto open = written.find("<think>");
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    const auto from = open + std::string_view("<think>").size();
    const auto close = written.find("</think>", from);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    std::string inner = text::trimWhitespaceAndNewlines(written.substr(from, close - from));
    if (inner.empty()) {
        return std::nullopt;
    }
    return inner;
}

std::string LocalAssistantEngine::withoutThinking(std::string_view written) {
    const auto open = written.find("<think>");
    if (open == std::string_view::npos) {
        return text::trimWhitespaceAndNewlines(written);
    }
    std::string kept(written.substr(0, open));
    const auto close = written.find("</think>", open + std::string_view("<think>").size());
    if (close != std::string_view::npos) {
        kept += written.substr(close + std::string_view("</think>").size());
    }
    return text::trimWhitespaceAndNewlines(kept);
}

std::vector<std::string> LocalAssistantEngine::installed(const std::string& address,
                                                         const HttpClient& session,
                                                         std::stop_token stop) {
    const Url base = localEngineBase(address);
    HttpRequest request;
    request.method = "GET";
    request.url = ServerAddress::endpoint(base, "v1/models");
    request.idleTimeout = std::chrono::seconds(5);
    request.totalTimeout = std::chrono::seconds(5);
    const HttpResponse response = session.send(request, std::move(stop));
    if (response.status != 200) {
        throw InferenceError::http(response.status, localEngineExcerpt(response.body, 200));
    }
    return names(response.body);
}

std::vector<std::string> LocalAssistantEngine::names(std::string_view reply) {
    std::vector<std::string> result;
    const nlohmann::json parsed = tryParseJson(reply).value_or(nlohmann::json());
    if (!parsed.is_object()) {
        return result;
    }
    const auto data = parsed.find("data");
    if (data == parsed.end() || !data->is_array()) {
        return result;
    }
    for (const auto& entry : *data) {
        if (!entry.is_object()) {
            return {};
        }
    }
    for (const auto& entry : *data) {
        if (auto id = entry.find("id"); id != entry.end() && id->is_string()) {
            result.push_back(id->get<std::string>());
        }
    }
    std::sort(result.begin(), result.end());
    return result;
}

}  // namespace tovin
