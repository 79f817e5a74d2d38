#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Models/AssistantProblem.h"
#include "TovinInfer/Managed/EngineThreads.h"
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Core/Error.h"

namespace tovin {

class HttpClient;
class UserDefaults;

// The managed engine server: llama.cpp's `llama-server` (LlamaEngine) run as a child on a
// loopback port, once for the chat assistant (`shared`) and once for the decision model
// (`decisions`).
//
// An instance starts its server on demand for a model folder and context window, reuses it while
// it runs, lets every caller for the same launch wait on one start, replaces it for another model
// or window, turns what the engine wrote when a start failed into a sentence, records how the last
// launch ended, and stops the server after `idleAfter` without work.
//
// Threads: every member may be called from any thread. One mutex guards the instance's state and
// is never held across a launch, a wait or a request. A start runs on a worker the instance owns,
// under the TaskContext of the caller that began it (its status lines reach that caller's sink);
// each `ensure` waits for it with its own stop token and leaves with Cancelled while the start goes
// on. The idle stop runs on a DelayedExecutor; it and the polls keep time on the injected clock.
// Destroying an instance stops its start and its server.
//
// The static rules below say what the child is given before it is launched — a free port, a fresh
// key, its argument list and its whole environment — from the model folder, the kind, the window,
// this computer's memory and the memory free now. They keep no state and may be called from any
// thread; only `freePort` can fail.
class LlamaServer {
  public:
    enum class Kind { assistant, devareRuv };
    // Looks up a variable of the app's environment; nothing when it is unset.
    using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

    // Where a running server answers, and the bearer key every request to it carries.
    struct Endpoint {
        std::string address;  // "http://127.0.0.1:<port>"
        std::string key;
        friend bool operator==(const Endpoint&, const Endpoint&) = default;
    };

    // What an instance depends on. Every default is the app's own.
    struct Config {
        Kind kind = Kind::assistant;
        // Polls, sleeps and the idle stop; SystemClock::shared() when null. Must outlive the
        // instance.
        Clock* clock = nullptr;
        // Health probes; `loopback()` when null.
        std::shared_ptr<const HttpClient> session;
        // The app's environment (TOVIN_LLAMA_SERVER, TOVIN_LLAMA_LOG); the process's when empty.
        EnvironmentLookup environment;
        // The bridge program whose watch mode ends the engine with the app; the helper
        // "tovin-bridge" when empty. Used only when it is an executable file.
        std::function<std::filesystem::path()> bridge;
        Clock::Duration idleAfter = std::chrono::seconds(300);
        // The engine's threads ("--threads"), fixed; none: the person's number
        // (`personThreads`), else what the computer can give at each launch, lowered between
        // turns when the cores are taken (see "Threads" below).
        std::optional<int> threads;
        // The processors' time, as /proc/stat gives it (EngineThreads::cpuTimes when empty),
        // and the physical cores (ComputerHardware::current()'s when none).
        std::function<std::optional<EngineThreads::CpuTimes>()> cpuTimes;
        std::optional<int> cores;
    };

    static constexpr std::string_view notInstalledProblem =
        "Tovin's assistant engine is missing from this installation. Install Tovin again, or "
        "choose another assistant in Settings \u203a Assistant.";
    static constexpr std::string_view couldNotStartProblem =
        "The assistant couldn't start. It may need more free memory: close some apps, or pick a "
        "smaller assistant.";

    // The assistant's server and the decision model's; made on first use, never destroyed.
    static LlamaServer& shared();
    static LlamaServer& decisions();
    // The one client for loopback traffic to the managed servers: no proxy, 600 s without a byte,
    // 3600 s in all.
    static std::shared_ptr<const HttpClient> loopback();

    explicit LlamaServer(Config config);
    ~LlamaServer();
    LlamaServer(const LlamaServer&) = delete;
    LlamaServer& operator=(const LlamaServer&) = delete;

    Kind kind() const;

    // The endpoint of a healthy server for `model` (a model's folder or its GGUF file, as
    // `modelFile` reads it) with a window of `context` tokens (none: the
    // kind's default), launching or replacing the server as needed; `wait` bounds the wait for
    // health after a launch. Throws AssistantProblem (not installed, no free port, model not
    // fully downloaded, out of memory, could not start), ProcessError when the program cannot be
    // launched, Cancelled when `stop` ends this caller's wait (the start goes on for the others).
    Endpoint ensure(const std::filesystem::path& model, Clock::Duration wait,
                    std::stop_token stop = {}, std::optional<std::int64_t> context = std::nullopt);
    // One request more in progress: the idle stop is called off until the matching `end`.
    void begin();
    // One request fewer (never below 0); with none left the idle stop is armed afresh.
    void end();
    // Asks a running server to terminate and forgets it; does not wait.
    void stop();
    // Stops only while the server still serves `launch` (every launch has a key of its own), so
    // a caller that lost an old server never ends the one another caller has just started.
    // True when it stopped.
    bool stop(const Endpoint& launch);
    // `stop()`, then waits at most 12 s on the clock for the old process to end.
    void stopAndWait();
    // Resident bytes of the running server and everything it started; none when nothing runs.
    std::optional<std::uint64_t> memoryInUse();
    // How the latest launch ended: its exit status, or the negated signal number; none while it
    // runs and before any launch.
    std::optional<int> lastExit() const;
    // Whether the latest launch was ended by signal 9 (137 through the bridge). A server that is
    // seen to have ended has its end recorded first (waiting at most 1 s).
    bool endedForMemory() const;

    // ---- Threads ----
    //
    // A launch runs with the threads the computer can give it then (EngineThreads: the physical
    // cores other programs leave free, less one), measured over a moment before the launch. A
    // launch cannot change its threads, and a new one reads the whole conversation again, so
    // they are lowered only between turns and only when it pays: when the turns since the
    // engine was last idle (two seconds or more of them) found other programs holding so many
    // cores that at most half the threads fit, and the engine wrote less than half as fast as it
    // did at its best on this launch (or has no best yet). llama-server takes no threads with a
    // request, so a restart is the only way to change them. The next `ensure` with no request in
    // progress then starts it again with the threads that fit. Each such restart at least halves
    // the threads, so a launch is restarted a few times at most; the threads go up again at the
    // next launch (after the idle stop, or for another model). A person's number, or the config's,
    // is never changed.

    // A turn on `launch` wrote `tokensPerSecond`. Call it while the turn is counted in (between
    // `begin` and `end`).
    void wrote(const Endpoint& launch, double tokensPerSecond);
    // The threads of the running launch; none when nothing runs.
    std::optional<int> threads() const;

    // The model name both servers serve under; chat requests send it.
    static constexpr std::string_view servedModelName = "tovin";
    // The windows a launch gets when its caller names none.
    static constexpr std::int64_t assistantContext = 8192;
    static constexpr std::int64_t decisionContext = 4096;

    // A port on 127.0.0.1 that was free a moment ago (not reserved). Throws AssistantProblem
    // "No free port for the assistant".
    static int freePort();
    // 24 random bytes as 48 lower-case hexadecimal digits, made for every launch and never stored.
    static std::string newKey();

    // The GGUF file the engine loads for `model`: the file itself when it names one (a catalogue
    // row's own file, LocalModel::modelFile, however many other GGUF files lie beside it); for a
    // folder its first ".gguf" file by name (the first part of a split model), or the folder
    // itself when it holds none, which the engine then fails to load.
    static std::filesystem::path modelFile(const std::filesystem::path& model);
    // The model's folder: for a GGUF file, the snapshot folder of the hub's layout above it,
    // else the folder that holds it; anything else is taken for the folder.
    static std::filesystem::path modelFolder(const std::filesystem::path& model);
    // The arguments after the program's path, for this computer's memory and `engineThreads()`.
    static std::vector<std::string> arguments(const std::filesystem::path& model, Kind kind,
                                              int port, std::optional<std::int64_t> context);
    // The same for a given memory (GB), free memory (MB) and number of threads.
    static std::vector<std::string> arguments(const std::filesystem::path& model, Kind kind,
                                              int port, std::optional<std::int64_t> context,
                                              std::int64_t memory,
                                              std::optional<std::int64_t> available, int threads);
    // The user default that sets the engine's threads.
    static constexpr std::string_view threadsKey = "tovin.engine.threads";
    // The person's number of threads: `threadsKey` when it holds a number above 0 (at most 1024).
    static std::optional<int> personThreads(const UserDefaults& defaults);
    static std::optional<int> personThreads();
    // The threads on a quiet computer: the person's number, else the physical cores less one,
    // which leaves the desktop room (EngineThreads::quiet).
    static int engineThreads(const UserDefaults& defaults);
    static int engineThreads();
    // The child's whole environment; nothing is inherited. The key travels here, never on the
    // command line, which every user of the computer can read. Makes the engine's home folder (a
    // failure is ignored).
    static std::map<std::string, std::string> environment(const std::string& key);

    // MB of memory a new process can have without swapping (MemAvailable); none when unreadable.
    static std::optional<std::int64_t> availableMegabytes(
        const std::filesystem::path& meminfo = "/proc/meminfo");
    // MB for the engine's cache of prompt starts: 8 % of the memory within 1024…4096, and at most
    // a fifth of the free memory, never below 512.
    static std::int64_t cacheLimit(std::int64_t memory, std::optional<std::int64_t> available);

    // ---- Supervision rules ----

    static AssistantProblem outOfMemory();

    // GET "/health/ready", then "/healthz", then "/health" (1.5 s each, with the key): 200 is
    // healthy, 404 tries the next path, anything else (a failed transport included) is not.
    static bool healthy(const Endpoint& endpoint, const HttpClient& loopback,
                        std::stop_token stop = {});
    // What the engine's output says when it could not load the model: an AssistantProblem naming
    // `model` as not fully downloaded; none for any other output.
    static std::exception_ptr startupFailure(std::string_view output, std::string_view model);
    // Ended by signal 9: 137 through the bridge, -9 when run directly.
    static bool endedForMemory(std::optional<int> lastExit);

    // Resident bytes of a process and, recursively, of the children of each of its threads (at
    // most 64 per thread); 0 for a process that cannot be read.
    static std::uint64_t footprint(pid_t pid, const std::filesystem::path& proc = "/proc");
    // ---- Engines that belong to this copy of Tovin ----
    //
    // Every launch is written down in this copy's own state folder (`launchesFile`): each process
    // of it (the watching bridge and the engine) by its id and start time in this boot, with this
    // run of the app as its owner, and forgotten when it ends. At the next start the records
    // name what an ended run left behind; another copy's engines (another profile keeps other
    // folders) and a process that has since been given the same id are never among them.
    // Any thread; the file is read and written whole, under one lock of this process.

    // "Engines.json" in the app's state folder.
    static std::filesystem::path launchesFile();
    // Writes down a process of a launch, owned by this run.
    static void recordLaunch(pid_t pid, const std::filesystem::path& file = launchesFile());
    // Forgets it.
    static void forgetLaunch(pid_t pid, const std::filesystem::path& file = launchesFile());
    // Ends the processes written down by runs of this copy that have ended (SIGTERM, SIGKILL after
    // `grace`) and forgets them, and every record of a process that is gone; keeps the records
    // of runs still going. Blocks for at most `grace` and a moment; nothing is thrown.
    static void stopLeftovers(const std::filesystem::path& file,
                              std::chrono::milliseconds grace = std::chrono::seconds(5));
    static void stopLeftovers();

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tovin
