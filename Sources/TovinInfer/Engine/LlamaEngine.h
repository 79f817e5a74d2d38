#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovin {

// Where Tovin's on-device engine lives. The engine is llama.cpp's `llama-server`, built from a
// pinned source by scripts/llama-engine.sh and shipped with the app: installed to
// libexec/tovin/, and beside the programs in a build. Nothing is installed at run time.
//
//   <data folder>/Engine/home     the engine's HOME; its saved starts lie below it
//
// Stateless; every function may be called from any thread and reads the disk afresh.
namespace LlamaEngine {

// Looks up a variable of the app's environment; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

inline constexpr std::string_view programName = "llama-server";
// Names the engine program to run instead of the shipped one.
inline constexpr std::string_view programVariable = "TOVIN_LLAMA_SERVER";
// Names a file that receives everything the engine writes (made afresh, private).
inline constexpr std::string_view logVariable = "TOVIN_LLAMA_LOG";

// "Engine" in the app's data folder.
std::filesystem::path folder();
// The engine's HOME: folder()/home.
std::filesystem::path home();
// The engine's own cache of saved prompt starts: home/.cache/llama.cpp/saved-starts.
std::filesystem::path savedStartsFolder();
// The shipped program: libexec/tovin/llama-server of the installed app, else the one beside the
// app's program. It may be missing.
std::filesystem::path shipped();

// Where the assistant's engine writes what it says, made afresh at each launch: the file
// `TOVIN_LLAMA_LOG` names, else "Engine.log" in the app's state folder.
std::filesystem::path logFile(const EnvironmentLookup& environment);
std::filesystem::path logFile();

// The program to run: the `TOVIN_LLAMA_SERVER` path when that variable is set (even empty, and
// unchecked), else the shipped program when it is an executable file, else nothing.
std::optional<std::filesystem::path> program(const EnvironmentLookup& environment);
std::optional<std::filesystem::path> program();

}  // namespace LlamaEngine

}  // namespace tovin
