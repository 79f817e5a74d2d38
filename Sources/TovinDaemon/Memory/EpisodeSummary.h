#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What a task's memory episode keeps of its answer: the beginning of it, masked. An answer may be
// a whole document; the episode is a short line that a later search reads, so it keeps at most
// `longest` characters, cut at the last word boundary before them. Pure; any thread.
namespace tovin::EpisodeSummary {

inline constexpr std::size_t longest = 2000;
// What ends a summary that was cut.
inline constexpr std::string_view cutMark = " \u2026";

// `answer` with the run's sign-in values masked (before it is cut, so that no part of a value
// stays at the cut), then cut to `longest` characters.
std::string of(std::string_view answer);

}  // namespace tovin::EpisodeSummary
