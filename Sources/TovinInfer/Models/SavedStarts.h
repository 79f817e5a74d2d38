#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace tovin {

// Housekeeping of the engine's saved prompt starts (its prefix cache): before the assistant's
// server starts, entries named ".new" go, the model about to be served loses entries above 2 GiB,
// and other models lose entries unused for three days. Which entries belong to a model is the
// downloader's rule (ModelDownloader::savedStarts).
//
// Stateless and synchronous; any thread. Nothing is reported: unreadable items count as empty and
// never used, and removals that fail are skipped. Symbolic links are never followed: a link is
// measured and removed as itself.
namespace SavedStarts {

using Time = std::chrono::system_clock::time_point;

inline constexpr std::int64_t servedLimit = 2'147'483'648;   // bytes
inline constexpr std::chrono::seconds unusedLimit{259'200};  // three days

// The engine's own cache folder (LlamaEngine::savedStartsFolder()).
std::filesystem::path folder();

void trim(const std::filesystem::path& serving, const std::filesystem::path& in, Time now);

// The newest modification time of anything below the item (the item itself when it is not a
// folder); Time::min() when there is none.
Time lastUse(const std::filesystem::path& item);
// Bytes of the files below the item (the item itself when it is not a folder).
std::int64_t size(const std::filesystem::path& item);

}  // namespace SavedStarts

}  // namespace tovin
