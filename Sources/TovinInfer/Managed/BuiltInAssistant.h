#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "TovinCore/Engine/AgentMessage.h"
#include "TovinCore/Engine/ToolSpec.h"

namespace tovin {

// Tovin's own assistant on the managed engine server. Here: how a conversation is fitted into
// the model's context window and given the opening every task shares, so that the server can
// reuse the start it saved for the system prompt.
//
// The cut points of the conversations seen lately are kept process-wide (at most 33) behind a
// lock held only for a look-up or a store; any thread.
class BuiltInAssistant {
  public:
    static constexpr std::string_view openingText = "A new task for Tovin follows.";

    struct Budget {
        std::int64_t reserve;     // tokens kept for the answer
        std::int64_t characters;  // for the messages and the tools together
    };
    // A `maxTokens` below 1 counts as 4096; the reserve is the smaller of a quarter of the
    // context and `maxTokens`.
    static Budget budget(std::int64_t context, int maxTokens);

    struct Fitted {
        std::vector<AgentMessage> messages;
        std::vector<ToolSpec> tools;
    };
    // The tools within half the budget, then the messages within what the tools leave, cut where
    // the same conversation was cut before.
    static Fitted fit(const std::vector<AgentMessage>& messages, const std::vector<ToolSpec>& tools,
                      std::int64_t context, int maxTokens);
    // A leading system message followed by the shared opening user message, then the rest.
    static std::vector<AgentMessage> opened(std::vector<AgentMessage> messages);

    // How many conversations' cut points are kept now.
    static std::size_t rememberedCuts();
};

}  // namespace tovin
