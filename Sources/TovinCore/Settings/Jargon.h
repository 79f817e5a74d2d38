#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tovin {

// The technical words Tovin's texts for the person avoid, and a check for them.
namespace Jargon {

inline constexpr std::array<std::string_view, 8> banned{
    "model", "llm", "vm", "agent", "embedding", "vector", "mcp", "prompt"};

// The banned words the text uses (the word itself or with one "s" added), each once, in the order
// of `banned`. Words are runs of letters: digits and punctuation separate them.
std::vector<std::string> violations(std::string_view text);

}  // namespace Jargon

}  // namespace tovin
