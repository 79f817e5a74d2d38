#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Engine/AgentMessage.h"

namespace tovin {

// Shortens a tool-calling conversation to a budget of characters, for engines with a fixed
// context window. First long tool outputs are cut down to their beginning plus the facts worth
// keeping from the rest, oldest first; only when that is not enough are whole old steps dropped,
// with the facts of what was dropped added to the request. The last six messages are never cut or
// dropped.
//
// Sizes are user-perceived characters (grapheme clusters); 3 characters stand for one token.
// Pure functions: no state, any thread.
namespace ContextFit {

// Appended to every cut tool output (98 characters).
inline constexpr std::string_view shorteningMarker =
    "\u2026 (shortened to fit the assistant\u2019s memory; use the same tool with the same input "
    "to see it whole)";
// Appended to the request when steps were dropped.
inline constexpr std::string_view droppingNote = "\n\nEarlier steps were left out to fit.";

// The character budget for a number of tokens (a negative count is 0).
std::int64_t characters(std::int64_t tokens);

// The characters the messages hold: the texts of system and user messages, an assistant's text
// plus the name and arguments of each of its calls, a tool message's content. Identifiers and
// reasoning do not count.
std::int64_t size(const std::vector<AgentMessage>& messages);

struct Shortened {
    std::vector<AgentMessage> messages;
    // The tool outputs among the first `cutBefore` messages were cut; hand it back on the next
    // turn of the same conversation so they are cut the same way before anything else.
    std::optional<std::int64_t> cutBefore;
};

// The messages fitted to `budget` characters. A conversation of six messages or fewer may come
// back over budget.
Shortened shorten(std::vector<AgentMessage> messages, std::int64_t budget,
                  std::optional<std::int64_t> cutBefore);
std::vector<AgentMessage> shorten(std::vector<AgentMessage> messages, std::int64_t budget);

// The messages with the long tool outputs among indices [from, before) cut to their first 600
// characters, the facts of the rest and the shortening marker.
std::vector<AgentMessage> cut(std::vector<AgentMessage> messages, std::int64_t before,
                              std::int64_t from);

// The messages with old steps dropped until they fit (or nothing more may go), and every tool
// output whose call is no longer in the conversation removed.
std::vector<AgentMessage> dropSteps(std::vector<AgentMessage> messages, std::int64_t budget);

// The facts worth keeping from a text: the lines in which the person spoke, and the links, file
// paths and values it mentions; at most about 600 characters.
std::string kept(std::string_view text);

// The plain text of a message, for the facts of dropped steps.
std::string text(const AgentMessage& message);

}  // namespace ContextFit

}  // namespace tovin
