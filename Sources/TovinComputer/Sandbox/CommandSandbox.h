#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "TovinPlatform/Concurrency/Clock.h"

namespace tovin {

// The outcome of one sandboxed command.
struct CommandResult {
    // The exit status of bubblewrap, which is the command's; 128 plus the signal number when a
    // signal ended it (137 after the time limit or a stop).
    std::int32_t exitCode = 0;
    // Standard output and standard error together, cut to `CommandSandbox::outputLimit`
    // characters.
    std::string output;
    // The time limit ended the command.
    bool timedOut = false;

    bool operator==(const CommandResult&) const = default;
};

// Runs one shell command for the agent, shut in by bubblewrap: `zsh -f -c` in new namespaces of
// every kind (no network unless asked), with the system folders read-only, a private /tmp, the
// workspace as its home folder (readable and writable), the readable folders read-only and the
// writable ones read-write, and nothing else of the file system. The Application Support folder
// is never visible whole (it holds the bridge socket to the person's signed-in Chrome, the other
// tasks' folders and the database): when a given folder contains it, an empty tmpfs covers it
// and only the toolkit's packages, the workspace and the writable folders inside it come back.
//
// Where this differs from the macOS sandbox profile it replaces:
//  - a writable folder is also readable (a bind mount cannot be write-only);
//  - what is not mounted does not exist for the command (no metadata of other files);
//  - bubblewrap's parent-death signal, set from the thread that waits, ends the command and all it
//    started when the app ends, without the bridge program's watch mode.
//
// Stateless; any number of threads may run commands at once, sharing only the folders given.
class CommandSandbox {
  public:
    CommandSandbox() = delete;

    static constexpr std::size_t outputLimit = 8000;
    static constexpr const char* bubblewrap = "/usr/bin/bwrap";

    // Runs `command` with `timeout` measured on `clock`. The working folder is `directory` (a "~"
    // link to the home folder is made in it) or else the workspace. Output beyond the first
    // 256 KiB is drained and dropped. When the time limit passes or `stop` is requested,
    // bubblewrap's process group gets SIGKILL, which ends every process in the sandbox; `run`
    // then returns normally, with
    // `timedOut` set only for the time limit. Throws FileError when the workspace's "tmp" folder
    // cannot be made, ProcessError when bubblewrap cannot be started.
    static CommandResult run(const std::string& command, const std::filesystem::path& workspace,
                             const std::vector<std::filesystem::path>& readable,
                             const std::vector<std::filesystem::path>& writable,
                             const std::optional<std::filesystem::path>& directory, bool network,
                             Clock::Duration timeout, std::stop_token stop = {},
                             Clock& clock = defaultClock());

    // bubblewrap's arguments up to the working folder, for the workspace, the readable and
    // writable folders and the network switch. Paths are real paths; a readable folder inside the
    // workspace or a writable folder is not mounted again; read-only mounts come first, then the
    // writable ones, shorter paths first within each.
    static std::vector<std::string> arguments(const std::filesystem::path& workspace,
                                              const std::vector<std::filesystem::path>& readable,
                                              const std::vector<std::filesystem::path>& writable,
                                              bool network);

    // `path` with symbolic links resolved as far as it exists.
    static std::string realPath(const std::filesystem::path& path);

  private:
    static Clock& defaultClock();
};

}  // namespace tovin
