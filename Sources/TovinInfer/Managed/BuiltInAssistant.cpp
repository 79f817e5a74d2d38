#include "TovinInfer/Managed/BuiltInAssistant.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Engine/ContextFit.h"
#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Engine/SlowAssistant.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinCore/Engine/ToolFit.h"
#include "TovinCore/Models/ComputerHardware.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinInfer/Engine/LlamaEngine.h"
#include "TovinInfer/Local/LocalAssistantEngine.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Http/HttpError.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AbbreviatingHome.h"
#include "TovinPlatform/Process/ProcessError.h"

namespace tovin {

namespace {

struct BuiltInCuts {
    std::mutex mutex;
    std::map<std::size_t, std::int64_t> points;
};

BuiltInCuts& builtInCuts() {
    static BuiltInCuts cuts;
    return cuts;
}

// The server went away: it refused the connection or broke it mid-turn. The numbers are the
// URL-loading codes the trace has always carried for these two.
std::optional<int> builtInLostConnection(const HttpError& error) {
    if (error.kind() == HttpError::Kind::cannotConnect) {
        return -1004;
    }
    if (error.kind() == HttpError::Kind::connectionLost) {
        return -1005;
    }
    return std::nullopt;
}

void builtInStatus(std::string_view text) {
    if (const auto sink = Streaming::onText()) {
        (*sink)(Streaming::status(text));
    }
}

// Tovin's own engine is on this computer and Tovin runs it: what goes wrong with it is said as a
// problem of that engine, never as a connection for the person to check.
template <class Call>
auto builtInSaid(Call&& call) -> decltype(call()) {
    try {
        return call();
    } catch (const AssistantProblem&) {
        throw;
    } catch (const Cancelled&) {
        throw;
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::cancelled) {
            throw Cancelled();
        }
        throw AssistantProblem(
            "Tovin\u2019s assistant engine stopped answering. Try again, or see what the engine "
            "wrote in " +
            abbreviatingHome(LlamaEngine::logFile().string()) + ".");
    } catch (const InferenceError&) {
        throw AssistantProblem(
            "Tovin\u2019s assistant engine sent a reply Tovin couldn\u2019t read. Try again, or "
            "choose another model in Settings \u203a Assistant.");
    } catch (const ProcessError& error) {
        throw AssistantProblem(
            std::string("Tovin\u2019s assistant engine couldn\u2019t be started (") + error.what() +
            "). Install Tovin again, or choose another assistant in Settings "
            "\u203a Assistant.");
    }
}

// Counts a request out of the server whatever way the send ends.
struct BuiltInInFlight {
    explicit BuiltInInFlight(LlamaServer& server) : server(server) { server.begin(); }
    ~BuiltInInFlight() { server.end(); }
    BuiltInInFlight(const BuiltInInFlight&) = delete;
    BuiltInInFlight& operator=(const BuiltInInFlight&) = delete;
    LlamaServer& server;
};

}  // namespace

struct BuiltInAssistant::Reached {
    LocalAssistantEngine engine;
    LlamaServer::Endpoint endpoint;
};

BuiltInAssistant::BuiltInAssistant(LocalModel model, AssistantSettings::Reasoning reasoning,
                                   std::optional<std::int64_t> context, LlamaServer* server)
    : model_(std::move(model)),
      thinking_(reasoning == AssistantSettings::Reasoning::low ||
                reasoning == AssistantSettings::Reasoning::medium ||
                reasoning == AssistantSettings::Reasoning::high),
      context_(context ? *context
                       : LocalModels::suggestedContext(model_, ComputerHardware::current())),
      server_(server) {}

LlamaServer& BuiltInAssistant::server() const {
    return server_ ? *server_ : LlamaServer::shared();
}

BuiltInAssistant::Reached BuiltInAssistant::reach(std::stop_token stop) const {
    if (!model_.isGGUF()) {
        throw AssistantProblem(model_.name +
                               " isn\u2019t one Tovin runs any more. Choose an assistant in "
                               "Settings \u203a Assistant.");
    }
    if (!model_.isDownloaded()) {
        throw AssistantProblem(model_.name +
                               " isn\u2019t downloaded yet. Download it in Settings \u203a "
                               "Assistant, or pick another.");
    }
    const LlamaServer::Endpoint endpoint =
        server().ensure(model_.modelFile(), std::chrono::seconds(300), stop, context_);
    LocalAssistantEngine engine(LocalAssistant::make(LocalAssistant::App::other, endpoint.address,
                                                     std::string(LlamaServer::servedModelName)),
                                LlamaServer::loopback());
    engine.reasoning =
        thinking_ ? AssistantSettings::Reasoning::medium : AssistantSettings::Reasoning::off;
    engine.key = endpoint.key;
    engine.managed = true;
    engine.callLimit = callLimit;
    engine.firstWordLimit = firstWordLimit;
    return {std::move(engine), endpoint};
}

AssistantSettings::Reasoning BuiltInAssistant::turnReasoning() const {
    if (!thinking_ || ReasoningOverride::current() == AssistantSettings::Reasoning::off) {
        return AssistantSettings::Reasoning::off;
    }
    return AssistantSettings::Reasoning::medium;
}

AgentReply BuiltInAssistant::respondOnce(const std::vector<AgentMessage>& messages,
                                         const std::vector<ToolSpec>& tools, int maxTokens,
                                         std::stop_token stop,
                                         std::optional<LlamaServer::Endpoint>& used) const {
    Reached reached = reach(stop);
    used = reached.endpoint;
    BuiltInInFlight counted(server());
    reached.engine.reasoning = turnReasoning();
    Fitted fitted = fit(messages, tools, context_, maxTokens);
    AgentReply reply;
    try {
        reply = reached.engine.respond(opened(std::move(fitted.messages)), fitted.tools, false,
                                       replyTokens(context_, maxTokens), stop);
    } catch (const SlowAssistant& slow) {
        if (const auto speed = slow.tokensPerSecond()) {
            server().wrote(reached.endpoint, *speed);
        }
        throw;
    }
    if (reply.usage) {
        reply.usage->assistant = model_.name;
        if (const auto speed = reply.usage->writeSpeed()) {
            server().wrote(reached.endpoint, *speed);
        }
    }
    return reply;
}

AgentReply BuiltInAssistant::respond(const std::vector<AgentMessage>& messages,
                                     const std::vector<ToolSpec>& tools, bool /*webTools*/,
                                     int maxTokens, std::stop_token stop) {
    return builtInSaid([&] { return respondWithRestart(messages, tools, maxTokens, stop); });
}

AgentReply BuiltInAssistant::respondWithRestart(const std::vector<AgentMessage>& messages,
                                                const std::vector<ToolSpec>& tools, int maxTokens,
                                                std::stop_token stop) {
    std::optional<LlamaServer::Endpoint> used;
    bool memory = false;
    try {
        return respondOnce(messages, tools, maxTokens, stop, used);
    } catch (const HttpError& error) {
        const auto code = builtInLostConnection(error);
        if (!code) {
            throw;
        }
        memory = server().endedForMemory();
        Trace::event("llama.recover", Json{{"error", *code}, {"memory", memory}}, TaskScope::id());
        builtInStatus("Restarting the assistant");
        // Only the launch this turn lost: another task may already have started a new one.
        if (used) {
            server().stop(*used);
        }
    }
    try {
        return respondOnce(messages, tools, maxTokens, stop, used);
    } catch (const HttpError& error) {
        if (builtInLostConnection(error) && (memory || server().endedForMemory())) {
            throw AssistantProblem(LlamaServer::outOfMemory().message());
        }
        throw;
    }
}

std::string BuiltInAssistant::generate(const std::vector<ChatTurn>& turns, bool /*large*/,
                                       int maxTokens, std::stop_token stop) {
    return builtInSaid([&] {
        Reached reached = reach(stop);
        BuiltInInFlight counted(server());
        return reached.engine.generate(turns, false, replyTokens(context_, maxTokens), stop);
    });
}

void BuiltInAssistant::prime(const std::string& system, const std::vector<ToolSpec>& tools,
                             std::stop_token stop) {
    try {
        Reached reached = reach(stop);
        reached.engine.reasoning = turnReasoning();
        Fitted fitted = fit({AgentMessage::system(system)}, tools, context_, 0);
        reached.engine.respond(opened(std::move(fitted.messages)), fitted.tools, false, 1, stop);
    } catch (...) {
        // Priming only warms the shared start; the first real turn reads it itself.
    }
}

BuiltInAssistant::Budget BuiltInAssistant::budget(std::int64_t context, int maxTokens) {
    const std::int64_t answer = maxTokens < 1 ? 4096 : maxTokens;
    const std::int64_t reserve = std::min(context / 4, answer);
    return {reserve, ContextFit::characters(context - reserve)};
}

int BuiltInAssistant::replyTokens(std::int64_t context, int maxTokens) {
    return static_cast<int>(std::max<std::int64_t>(budget(context, maxTokens).reserve, 1));
}

BuiltInAssistant::Fitted BuiltInAssistant::fit(const std::vector<AgentMessage>& messages,
                                               const std::vector<ToolSpec>& tools,
                                               std::int64_t context, int maxTokens) {
    const std::int64_t characters = budget(context, maxTokens).characters;
    const AgentMessage::User* first = nullptr;
    for (const AgentMessage& message : messages) {
        if (const auto* user = message.as<AgentMessage::User>()) {
            first = user;
            break;
        }
    }
    // The tools that must be cut are chosen by the task's own first turn alone: the results that
    // come back as later user turns would change the choice from step to step, and with it the
    // start of every request that the engine's prompt cache reads again.
    std::vector<ToolSpec> kept =
        ToolFit::fit(tools, characters / 2, first == nullptr ? std::string_view() : first->text);
    const std::size_t key = first == nullptr ? 0 : std::hash<std::string>{}(first->text);
    std::optional<std::int64_t> remembered;
    {
        const std::lock_guard lock(builtInCuts().mutex);
        const auto found = builtInCuts().points.find(key);
        if (found != builtInCuts().points.end()) {
            remembered = found->second;
        }
    }
    const std::int64_t toolCharacters = ToolFit::size(kept);
    ContextFit::Shortened shortened =
        ContextFit::shorten(messages, characters - toolCharacters, remembered);
    {
        const std::lock_guard lock(builtInCuts().mutex);
        auto& points = builtInCuts().points;
        if (points.size() > 32) {
            points.clear();
        }
        if (shortened.cutBefore) {
            points[key] = *shortened.cutBefore;
        } else {
            points.erase(key);
        }
    }
    if (kept.size() != tools.size() || toolCharacters != ToolFit::size(tools) ||
        shortened.messages.size() != messages.size()) {
        Trace::event("infer.fit",
                     Json{{"context", context},
                          {"tools", tools.size()},
                          {"kept", kept.size()},
                          {"toolChars", toolCharacters},
                          {"messages", messages.size()},
                          {"keptMessages", shortened.messages.size()}},
                     TaskScope::id());
    }
    return {std::move(shortened.messages), std::move(kept)};
}

std::vector<AgentMessage> BuiltInAssistant::opened(std::vector<AgentMessage> messages) {
    if (messages.empty() || messages.front().as<AgentMessage::System>() == nullptr) {
        return messages;
    }
    messages.insert(messages.begin() + 1, AgentMessage::user(std::string(openingText)));
    return messages;
}

std::size_t BuiltInAssistant::rememberedCuts() {
    const std::lock_guard lock(builtInCuts().mutex);
    return builtInCuts().points.size();
}

}  // namespace tovin
