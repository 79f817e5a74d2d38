#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TovinPlatform/Process/ProcessError.h"
#include "TovinPlatform/Process/ProcessExit.h"
#include "TovinPlatform/Process/UniqueFd.h"

namespace tovin {

// The one way Tovin starts another program. The program gets an argument array, never a shell
// line; its environment, working folder and standard streams are exactly what the options say;
// every other descriptor of the app is closed in the child, and signals the app ignores or
// blocks are back at their defaults there.
//
//     ChildProcess::Options options;
//     options.executable = "/usr/bin/python3";
//     options.arguments = {"-c", "pass"};
//     ChildProcess child(std::move(options));
//     ProcessExit end = child.wait(stop);
//
// Starting ignores SIGPIPE for the whole app (once): a write to a child that has ended must fail
// with EPIPE, not end the app. A start failure throws ProcessError with the system's reason.
//
// Ownership: the handle owns the child until it is reaped or released. Destroying a handle whose
// child still runs kills it (SIGKILL) and reaps it; an owner that wants the child to outlive the
// handle calls `release()`, which hands it to one process-wide reaper. Signals go through a
// pidfd and are refused once the child was reaped, so a recycled process id is never hit.
//
// Threads: every member may be called from any thread; several threads may wait at once. Output
// handlers run on a reading thread of their stream; the end callback on a thread of its own, after
// every handler stream reached its end. Neither is called after the handle was destroyed or
// released.
class ChildProcess {
  public:
    using Environment = std::map<std::string, std::string>;
    // Receives the bytes of a stream as they come, in order.
    using OutputHandler = std::function<void(std::string_view bytes)>;

    // Where one standard stream of the child goes.
    class Stream {
      public:
        enum class Kind { null, inherit, file, pipe, handler };

        // The null device.
        static Stream null() { return Stream(Kind::null); }
        // The app's own stream.
        static Stream inherit() { return Stream(Kind::inherit); }
        // A file: read for standard input; for output created (or emptied) with mode 0600.
        static Stream file(std::filesystem::path path);
        // A pipe whose other end the owner takes with takeInput/takeOutput/takeError.
        static Stream pipe() { return Stream(Kind::pipe); }
        // A pipe read on a thread of its own into `handler` (output streams only), so that a
        // child writing more than a pipe holds never blocks.
        static Stream read(OutputHandler handler);

        Kind kind() const { return kind_; }
        const std::filesystem::path& path() const { return path_; }
        const OutputHandler& handler() const { return handler_; }

      private:
        explicit Stream(Kind kind) : kind_(kind) {}
        Kind kind_;
        std::filesystem::path path_;
        OutputHandler handler_;
    };

    enum class EnvironmentMode {
        inherit,  // the app's environment, unchanged
        exact,    // `environment` and nothing else
        merged,   // the app's environment with `environment` over it
    };

    struct Options {
        // A path; a bare name is looked up on the app's PATH.
        std::filesystem::path executable;
        // The arguments after the program's own name.
        std::vector<std::string> arguments;
        EnvironmentMode environmentMode = EnvironmentMode::inherit;
        Environment environment;
        // The child's working folder; the app's when absent.
        std::optional<std::filesystem::path> workingDirectory;
        Stream input = Stream::null();
        Stream output = Stream::null();
        Stream error = Stream::null();
        // Standard error goes wherever standard output goes (`error` is then ignored).
        bool errorToOutput = false;
        // The child starts a new session and process group of its own, so that `signalGroup`
        // reaches everything it starts.
        bool newSession = false;
        // Descriptors the child gets at fixed numbers above standard error (a browser's DevTools
        // pipe on 3 and 4, say): the child's number → a descriptor of the app's, which stays the
        // app's to close. Every other descriptor is still closed in the child.
        std::map<int, int> descriptors;
        // Called once with the end, after the child was reaped and its handler streams ended.
        std::function<void(ProcessExit)> onExit;
    };

    // Starts the program. Throws ProcessError when it cannot be started (missing program, a
    // working folder or stream file that cannot be opened, no resources), std::invalid_argument
    // for a handler on standard input.
    explicit ChildProcess(Options options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const;

    // The app's ends of the `Stream::pipe()` streams (once each; an empty descriptor otherwise).
    UniqueFd takeInput();
    UniqueFd takeOutput();
    UniqueFd takeError();

    // False once the child has ended (it is reaped on the way).
    bool running();

    // Sends `signal` to the child, or to its process group. False, and nothing sent, once the
    // child was reaped or released (or when the system refuses).
    bool signal(int signal);
    bool signalGroup(int signal);

    // Blocks until the child has ended and its handler streams have reached their end. Throws
    // Cancelled when `stop` comes first; the child is left as it is.
    ProcessExit wait(std::stop_token stop = {});
    // The same with a deadline: nothing when it passed first.
    std::optional<ProcessExit> waitUntil(std::chrono::steady_clock::time_point deadline,
                                         std::stop_token stop = {});

    // Leaves the child running on its own: the process-wide reaper reaps it when it ends. The
    // handler streams stop being read and the end callback is not called. Idempotent.
    void release();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// The app's own environment as a map (the entries of `environ`).
ChildProcess::Environment currentEnvironment();

}  // namespace tovin
