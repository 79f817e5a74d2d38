#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovin {

// The status lines engines show while they read a long prompt or write a long reply. They travel
// as status chunks of the streaming sink (Streaming::status). The formats are interface texts:
// look them up with loc() before filling them in, as the functions below do.
namespace EngineLine {

inline constexpr std::string_view reading = "Reading %@ tokens";
inline constexpr std::string_view readingShare = "Reading %@ tokens \u00B7 %d%%";
inline constexpr std::string_view writing = "Writing \u00B7 %@ tokens";

// "Reading 12K tokens": the prompt size.
std::string readingLine(std::int64_t promptTokens);
// "Reading 12K tokens · 40%": the share already read, in whole percent (the engines report
// multiples of 10 from 0 to 90).
std::string readingShareLine(std::int64_t promptTokens, int percentRead);
// "Writing · 1.2K tokens": the tokens written so far.
std::string writingLine(std::int64_t tokensWritten);

}  // namespace EngineLine

}  // namespace tovin
