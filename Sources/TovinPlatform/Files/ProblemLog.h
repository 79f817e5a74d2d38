#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

// The failures a person may be asked to send when something goes wrong: a store that could not be
// read or written, a child program that crashed. One line each, in every build (release builds
// too, where the trace is off), in the app's state folder: "problems.log", at most about 256 KB,
// then moved to "problems.log.1" (replacing the older one) while a new one starts.
//
// A line holds what failed and why (file names, exit codes, the system's words), never a request's
// text, a reply or a secret: callers write fixed sentences, never outside text.
//
// Any thread; writes are serialised. Nothing here throws: a log that cannot be written loses the
// line.
namespace tovin::ProblemLog {

inline constexpr std::string_view fileName = "problems.log";
inline constexpr std::uintmax_t mostBytes = 256 * 1024;

// AppPaths::current().logs() / fileName.
std::filesystem::path file();

// Appends "<UTC time> <line>" (line breaks in it made spaces).
void write(std::string_view line);

}  // namespace tovin::ProblemLog
