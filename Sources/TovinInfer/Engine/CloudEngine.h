#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "TovinCore/Engine/AgentMessage.h"
#include "TovinCore/Engine/AgentReply.h"
#include "TovinCore/Engine/ChatTurn.h"
#include "TovinCore/Engine/ContextLimited.h"
#include "TovinCore/Engine/InferenceEngine.h"
#include "TovinCore/Engine/ToolCallingEngine.h"
#include "TovinCore/Engine/ToolSpec.h"
#include "TovinCore/Limits/CallLimits.h"
#include "TovinCore/Models/AssistantProblem.h"
#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinCore/Settings/OnlineService.h"
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Core/Error.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {

class HttpClient;
struct HttpRequest;

// The engine for an online chat-completions service reached with the person's own key: the
// model router, a vendor service or a custom server speaking the same interface.
//
// A copyable value: copies share the HTTP client and read the model, reasoning and fall-back
// functions afresh at every call, so live settings apply to the next call. Every operation may be
// called from several threads at once; the functions given must be safe for that.
// Cancellation: a stop ends the exchange or the pause between two tries with Cancelled, which is
// never retried.
class CloudEngine final : public InferenceEngine, public ToolCallingEngine, public ContextLimited {
  public:
    using Reasoning = AssistantSettings::Reasoning;
    using ModelFunction = std::function<std::string()>;
    using ReasoningFunction = std::function<Reasoning()>;
    using FallbacksFunction = std::function<std::vector<std::string>()>;
    // Waits between two tries of one model; throws Cancelled when stopped.
    using PauseFunction = std::function<void(std::chrono::duration<double>, std::stop_token)>;

    // A reply that ran past `callLimit` (streamed for ever, or trickled): the sentence says so.
    class Unfinished : public AssistantProblem {
      public:
        using AssistantProblem::AssistantProblem;
    };

    // A custom server's 404 on the chat path whose model list has the model (or whose words name
    // no model): the address asked and the server's own words whole, for the check to say where
    // the person is. The sentence is the task's.
    class NoPath : public AssistantProblem {
      public:
        NoPath(std::string sentence, std::string address, std::string said)
            : AssistantProblem(std::move(sentence)),
              address(std::move(address)),
              said(std::move(said)) {}
        std::string address;
        std::string said;
    };

    // What the lower layers of the sender throw to the fall-back loop.
    struct Failure : Error {
        Failure(std::exception_ptr error, bool retryable, std::chrono::duration<double> wait);
        std::exception_ptr error;
        bool retryable = false;
        std::chrono::duration<double> wait{0};
    };

    // Service the router, base the router's, reasoning automatic, no fall-backs, and a pause that
    // sleeps on `clock`.
    CloudEngine(std::string key, ModelFunction model, std::shared_ptr<const HttpClient> client,
                ReasoningFunction reasoning = {}, FallbacksFunction fallbacks = {},
                Clock* clock = nullptr);
    CloudEngine(std::string key, std::string model, std::shared_ptr<const HttpClient> client);

    OnlineService service = OnlineService::openRouter;
    std::optional<Url> base;
    ReasoningFunction reasoning;
    FallbacksFunction fallbacks;
    PauseFunction pause;
    // How long a streamed call waits for the service's first word (SilentAssistant past it, never
    // tried again), and how long one call may take in all (then it ends with its reason, never
    // tried again: the same reply would run as long).
    std::optional<std::chrono::milliseconds> firstWordLimit =
        std::chrono::seconds(AssistantSettings::defaultOnlineFirstWordSeconds);
    std::chrono::milliseconds callLimit = CallLimits::onlineModel;

    // A copy pointed at `service` and exactly `base`. Only the router keeps fall-back models.
    CloudEngine at(OnlineService service, std::optional<Url> base) const;
    // The browsing sub-agent's engine: same key, client, service and base, the given model, no
    // fall-backs and thinking off.
    CloudEngine forBrowsing(const std::string& model) const;

    // The base with "chat/completions" appended; none without a base, and none for a base that is
    // neither https nor http to this computer (a key never travels in the clear).
    std::optional<std::string> endpoint() const;
    const std::string& key() const { return key_; }
    std::string model() const { return model_(); }

    std::string generate(const std::vector<ChatTurn>& turns, bool large, int maxTokens,
                         std::stop_token stop) override;
    using InferenceEngine::generateJSON;
    std::string generateJSON(const std::vector<ChatTurn>& turns, bool large, int maxTokens,
                             const std::optional<std::set<std::string>>& keys,
                             std::stop_token stop) override;
    AgentReply respond(const std::vector<AgentMessage>& messages,
                       const std::vector<ToolSpec>& tools, bool webTools, int maxTokens,
                       std::stop_token stop) override;
    std::optional<std::int64_t> contextLimit() const override;

    // Tests the key and the service with one short request, streamed as a task's turns are;
    // throws what went wrong. `within` bounds both the wait for the first word and the whole
    // answer; none keeps the engine's own limits.
    void check(std::stop_token stop = {},
               std::optional<std::chrono::milliseconds> within = std::nullopt);

    // The fall-back loop over the chosen model and the fall-backs; returns the reply bytes.
    std::string send(nlohmann::json body, const HttpRequest& request, std::stop_token stop) const;

    // "<service> refused the key. Check it in Settings › Assistant." and the like.
    static AssistantProblem problem(int status, OnlineService service);

    // The request bodies and the whole-reply reader, shared with the local engines.
    static nlohmann::json body(const std::vector<ChatTurn>& turns, const std::string& model,
                               int maxTokens, bool json);
    static nlohmann::json toolBody(const std::vector<AgentMessage>& messages,
                                   const std::vector<ToolSpec>& tools, bool webTools,
                                   const std::string& model, int maxTokens);
    static nlohmann::json wire(const AgentMessage& message);
    static void apply(Reasoning level, nlohmann::json& body, OnlineService service);
    static std::optional<nlohmann::json> lowestThinking(const nlohmann::json& body);
    static std::optional<nlohmann::json> withoutThinkingOff(const nlohmann::json& body);
    static std::optional<nlohmann::json> withExa(const nlohmann::json& body);
    static AgentReply reply(std::string_view data);
    // The same, letting go of `data` once it is read and moving the text out of the reading: a
    // long reply is held once, not as the bytes, their reading and a copy at once.
    static AgentReply replyReleasing(std::string&& data);
    static std::optional<std::string> thinking(const nlohmann::json& message);
    static std::optional<ReplyUsage> usage(const nlohmann::json& response);

    // The models that refused to work with thinking off; process-wide.
    static bool mustThink(const std::string& model);
    static void clearMustThink();  // for tests

  private:
    std::string sendOnce(const nlohmann::json& body, const HttpRequest& request,
                         std::stop_token stop) const;
    std::string sendAdapting(nlohmann::json body, const HttpRequest& request,
                             std::stop_token stop) const;
    std::string complete(const std::vector<ChatTurn>& turns, int maxTokens, bool json,
                         std::stop_token stop) const;
    HttpRequest request(std::chrono::seconds idle) const;
    // A custom server's 404 that misses the path rather than the model (its words, and its own
    // model list asked at the same root), said by the path and its words; none for a missing
    // model.
    std::optional<NoPath> missingPath(std::string_view reply, std::stop_token stop) const;
    Reasoning currentReasoning() const;

    std::string key_;
    ModelFunction model_;
    std::shared_ptr<const HttpClient> client_;
};

}  // namespace tovin
