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
    // signal ended it (137 after the time limit, a limit or a stop).
    std::int32_t exitCode = 0;
    // Standard output and standard error together, cut to `CommandSandbox::outputLimit`
    // characters; a command ended by a limit says so on a last line of its own.
    std::string output;
    // The time limit ended the command.
    bool timedOut = false;

    bool operator==(const CommandResult&) const = default;
};

// How one sandboxed command's budget is kept (see CommandSandbox); `automatic` takes the first
// way the machine offers.
enum class SandboxLimitWay { automatic, userScope, ownCgroup, watch };

// One sandboxed command's budget.
struct SandboxLimits {
    SandboxLimitWay way = SandboxLimitWay::automatic;
    // Bytes: all processes and what they keep in /tmp and /dev/shm together; also the size of each.
    std::int64_t memory = std::int64_t{4} << 30;
    std::int64_t processes = 256;                 // tasks, threads counted
};

// Runs one shell command for the agent, shut in by bubblewrap: `zsh -f -c` in new namespaces of
// every kind, the network's included, with the system folders read-only, a private /tmp, the
// workspace as its home folder (readable and writable), the readable folders read-only and the
// writable ones read-write, and nothing else of the file system. The Application Support folder
// is never visible whole (it holds the bridge socket to the person's signed-in Chrome, the other
// tasks' folders and the database), nor the driver's folder (the agent browser's profiles, with
// their cookies and DevTools relay): when a given folder contains one, an empty tmpfs covers it
// and only the toolkit's packages, the workspace and the writable folders inside it come back.
//
// With the network asked for, the command gets a network of its own: slirp4netns gives it the
// internet through the app's user-mode stack, with the host itself out of reach — its loopback
// (the agent's browser, local model servers, the demo sites), every address of its interfaces
// (a server of the person's listening on all of them) and the desktop's abstract sockets (the X
// server's) — and a resolver of its own. Without slirp4netns, or when the host's addresses can't
// be shut out, such a command does not run.
//
// One budget per command: all of its processes together hold at most `Limits::processes` tasks
// (threads counted) and `Limits::memory` bytes of memory, counting what they keep in memory
// files and shared memory: its /tmp and /dev/shm (each a tmpfs of the budget's size; the rest of
// the sandbox's own file system is read-only, and no user namespace can be made in it to mount
// another), mappings shared between processes, memory files (memfd) and the System V segments of
// its own IPC namespace, mapped or not. The budget is kept in one of three ways, the first the
// machine offers:
//  - a transient systemd user scope, where a user manager answers;
//  - a cgroup of our own below this process's cgroup, where that one is delegated to us (cgroup v2
//    with the memory and pids controllers handed down);
//  (in both the kernel charges the tmpfs pages and shared memory to the command's cgroup)
//  - otherwise resource limits set inside the sandbox before the shell starts (the process count
//    in the sandbox's own user namespace, the memory as address space per process, the System V
//    segments' sizes in its IPC namespace) and a watch that counts the tasks of the sandbox's
//    processes and sums their memory every 50 ms (their anonymous and shared memory pages, each
//    shared page counted once among the processes that map it, what the files of /tmp and
//    /dev/shm hold, the memory files the processes hold open, found by their descriptors, and
//    the segments of the namespace, from its own table) and ends them all at either limit.
// A command ended for a limit says so on a last line of its own, as does one that filled the
// memory files to the budget and failed for it before the watch saw it.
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
    static constexpr const char* slirp4netns = "/usr/bin/slirp4netns";
    static constexpr const char* nsenter = "/usr/bin/nsenter";
    static constexpr const char* ip = "/usr/sbin/ip";
    static constexpr std::int64_t processLimit = SandboxLimits{}.processes;
    static constexpr std::int64_t memoryLimit = SandboxLimits{}.memory;
    using LimitWay = SandboxLimitWay;
    using Limits = SandboxLimits;

    // The last lines of a command ended by a limit: "stopped: more than 256 processes",
    // "stopped: more than 4 GiB of memory" (MiB when the limit is no whole number of GiB).
    static std::string processesStopped(std::int64_t limit = processLimit);
    static std::string memoryStopped(std::int64_t bytes = memoryLimit);
    // The output of a command that needs the internet when no network can be given.
    static constexpr const char* noNetwork =
        "This command needs the internet, but the sandbox can’t give it a network of its own "
        "(slirp4netns isn’t installed), so it didn’t run.";

    // Runs `command` with `timeout` measured on `clock`. The working folder is `directory` (a "~"
    // link to the home folder is made in it) or else the workspace. Output beyond the first
    // 256 KiB is drained and dropped. When the time limit passes, a limit is crossed or `stop`
    // is requested, bubblewrap's process group gets SIGKILL (and the command's cgroup is killed
    // whole), which ends every process in the sandbox; `run` then returns normally, with
    // `timedOut` set only for the time limit. Throws FileError when the workspace's "tmp" folder
    // cannot be made, ProcessError when bubblewrap cannot be started, std::invalid_argument when
    // `limits` names a way this machine does not offer.
    static CommandResult run(const std::string& command, const std::filesystem::path& workspace,
                             const std::vector<std::filesystem::path>& readable,
                             const std::vector<std::filesystem::path>& writable,
                             const std::optional<std::filesystem::path>& directory, bool network,
                             Clock::Duration timeout, std::stop_token stop = {},
                             Clock& clock = defaultClock(), const Limits& limits = {});

    // bubblewrap's arguments up to the working folder, for the workspace, the readable and
    // writable folders, the network switch and the size of /tmp and /dev/shm. Paths are real paths;
    // a readable folder inside the workspace or a writable folder is not mounted again; read-only
    // mounts come first, then the writable ones, shorter paths first within each. bubblewrap
    // reports the sandbox on descriptor 3 and waits on 4 until the app lets the command begin (once
    // its limits and network are in place); with the network it reads the resolver's settings
    // from 5.
    static std::vector<std::string> arguments(const std::filesystem::path& workspace,
                                              const std::vector<std::filesystem::path>& readable,
                                              const std::vector<std::filesystem::path>& writable,
                                              bool network,
                                              std::int64_t temporaryBytes = memoryLimit);

    // `path` with symbolic links resolved as far as it exists.
    static std::string realPath(const std::filesystem::path& path);

    // Whether a systemd user manager answers here, so a command's limits go into a scope of its
    // own (asked once per process).
    static bool userScopes();
    // The cgroup (v2) folder below which this process may make a cgroup per command: its own,
    // when it may write there and the memory and pids controllers are handed down to its
    // children. Found once per process.
    static std::optional<std::filesystem::path> delegatedCgroup();
    // Whether this machine offers `way` (`automatic` and `watch` always).
    static bool offers(LimitWay way);
    // The way `automatic` takes here.
    static LimitWay chosenWay();

  private:
    static Clock& defaultClock();
};

}  // namespace tovin
