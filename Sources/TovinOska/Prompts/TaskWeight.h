#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tovin::text {
class Regex;
}

// Tells light chat (a greeting, thanks, one question a model can answer from what it knows) from
// work that needs tools, without asking a model. Pure; any thread may call these.
namespace tovin::TaskWeight {

// The greetings, lower-case, in English, Italian, Spanish and French.
const std::set<std::string, std::less<>>& greetings();

// Work words as whole words (case-insensitive), in the same four languages.
const text::Regex& work();

// The probability from which a decision model's yes counts.
inline constexpr double sure = 0.7;

// True for light chat, false for work, nothing when the words alone cannot tell.
std::optional<bool> guess(std::string_view request);

// True for a question mark in a request of at most 12 words (runs of letters or digits).
bool shortQuestion(std::string_view request);

}  // namespace tovin::TaskWeight
