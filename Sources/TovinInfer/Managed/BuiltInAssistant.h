#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "TovinCore/Engine/AgentMessage.h"
#include "TovinCore/Engine/ContextLimited.h"
#include "TovinCore/Engine/InferenceEngine.h"
#include "TovinCore/Engine/SharedStart.h"
#include "TovinCore/Engine/ToolCallingEngine.h"
#include "TovinCore/Engine/ToolSpec.h"
#include "TovinCore/Limits/CallLimits.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinCore/Settings/AssistantSettings.h"
#include "TovinInfer/Managed/LlamaServer.h"

namespace tovin {

class LocalAssistantEngine;

// Tovin's own assistant: a downloaded GGUF build from the catalogue run on the managed engine
// server (LlamaServer::shared()). Each call asks the server for a running server for the model and
// its window, and sends the request through the local assistant engine set up for the managed
// server. A tool-calling turn whose connection breaks restarts the server
// once; a server that died for lack of memory then becomes a plain sentence. Whatever else goes
// wrong with the engine is said as a problem of Tovin's own engine (an AssistantProblem), never as
// a connection to check; a turn that runs into its time limit ends with SlowAssistant and is not
// sent again. Each turn tells the server how fast the engine wrote, which its thread count
// follows.
//
// Conversations are fitted into the model's context window and given the opening every task
// shares, so that the server can reuse the start it saved for the system prompt. The cut points
// of the conversations seen lately are kept process-wide (at most 33) behind a lock held only for
// a look-up or a store.
//
// A copyable value; calls may run from any thread, several at once. Every call blocks; `stop`
// ends it with Cancelled.
class BuiltInAssistant final : public ToolCallingEngine,
                               public InferenceEngine,
                               public ContextLimited,
                               public SharedStart {
  public:
    // `thinking` for the levels low, medium and high; no context takes the suggested one for this
    // computer. `server` is the managed server to use (LlamaServer::shared() when null); it must
    // outlive the engine.
    BuiltInAssistant(LocalModel model, AssistantSettings::Reasoning reasoning,
                     std::optional<std::int64_t> context = std::nullopt,
                     LlamaServer* server = nullptr);

    const LocalModel& model() const { return model_; }
    bool thinking() const { return thinking_; }

    // How long one turn may take in all; past it the turn ends with SlowAssistant.
    std::chrono::milliseconds callLimit = CallLimits::localModel;
    // How long a streamed turn waits for the engine's first word once it runs (its start is
    // bounded apart); past it the turn ends with SilentAssistant.
    std::chrono::milliseconds firstWordLimit =
        std::chrono::seconds(AssistantSettings::defaultLocalFirstWordSeconds);

    std::optional<std::int64_t> contextLimit() const override { return context_; }
    // One tool-calling turn, with one restart of the server when its connection breaks. The
    // `webTools` flag is not passed on.
    AgentReply respond(const std::vector<AgentMessage>& messages,
                       const std::vector<ToolSpec>& tools, bool webTools, int maxTokens,
                       std::stop_token stop) override;
    // Plain generation; never restarted. `large` is not passed on.
    std::string generate(const std::vector<ChatTurn>& turns, bool large, int maxTokens,
                         std::stop_token stop) override;
    // generateJSON is the protocol's own: the same request as `generate`, no JSON output mode.
    // Warms the shared opening with the tools (one token); never throws.
    void prime(const std::string& system, const std::vector<ToolSpec>& tools,
               std::stop_token stop) override;

    static constexpr std::string_view openingText = "A new task for Tovin follows.";

    struct Budget {
        std::int64_t reserve;     // tokens kept for the answer
        std::int64_t characters;  // for the messages and the tools together
    };
    // A `maxTokens` below 1 counts as 4096; the reserve is the smaller of a quarter of the
    // context and `maxTokens`.
    static Budget budget(std::int64_t context, int maxTokens);
    // The most tokens a reply may have: the reserve kept for it, so that a reply that rambles
    // ends within the window instead of running until the call's time limit.
    static int replyTokens(std::int64_t context, int maxTokens);

    struct Fitted {
        std::vector<AgentMessage> messages;
        std::vector<ToolSpec> tools;
    };
    // The tools within half the budget, chosen for the first user turn (the same for every step
    // of a task, so the system prompt and the tools stay one start that the engine's prompt cache
    // serves), then the messages within what the tools leave, cut where the same conversation was
    // cut before.
    static Fitted fit(const std::vector<AgentMessage>& messages, const std::vector<ToolSpec>& tools,
                      std::int64_t context, int maxTokens);
    // A leading system message followed by the shared opening user message, then the rest.
    static std::vector<AgentMessage> opened(std::vector<AgentMessage> messages);

    // How many conversations' cut points are kept now.
    static std::size_t rememberedCuts();

  private:
    struct Reached;
    Reached reach(std::stop_token stop) const;
    AgentReply respondWithRestart(const std::vector<AgentMessage>& messages,
                                  const std::vector<ToolSpec>& tools, int maxTokens,
                                  std::stop_token stop);
    AgentReply respondOnce(const std::vector<AgentMessage>& messages,
                           const std::vector<ToolSpec>& tools, int maxTokens, std::stop_token stop,
                           std::optional<LlamaServer::Endpoint>& used) const;
    AssistantSettings::Reasoning turnReasoning() const;
    LlamaServer& server() const;

    LocalModel model_;
    bool thinking_;
    std::int64_t context_;
    LlamaServer* server_;
};

}  // namespace tovin
