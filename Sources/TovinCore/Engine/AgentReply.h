#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TovinCore/Engine/ReplyUsage.h"
#include "TovinCore/Engine/ToolCall.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// What a tool-calling engine returns for one model turn: always the whole turn, even when it was
// also streamed to the task's sink while being written.
struct AgentReply {
    std::optional<std::string> text;  // absent when the model only called tools
    std::vector<ToolCall> calls;      // in the order the model made them
    // Searches and page fetches the model's service ran on its own side during the turn.
    std::int64_t webSearches = 0;
    std::int64_t pagesRead = 0;
    bool cutOff = false;  // the reply stopped at the token limit
    std::optional<std::string> thinking;
    // The service's reasoning details as JSON text, carried back in the `reasoning` of the next
    // assistant message.
    std::optional<std::string> reasoningDetails;
    std::optional<ReplyUsage> usage;

    AgentReply() = default;
    AgentReply(std::optional<std::string> text, std::vector<ToolCall> calls,
               std::int64_t webSearches, std::int64_t pagesRead, bool cutOff = false)
        : text(std::move(text)),
          calls(std::move(calls)),
          webSearches(webSearches),
          pagesRead(pagesRead),
          cutOff(cutOff) {}

    // A copy with `thinking` and `reasoningDetails` replaced; none clears the field.
    AgentReply with(std::optional<std::string> thinking, std::optional<std::string> details) const;

    friend bool operator==(const AgentReply&, const AgentReply&) = default;
};

template <>
struct Codec<AgentReply> {
    static void encode(Json& out, const AgentReply& value, const CodecOptions& options);
    static AgentReply decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin
