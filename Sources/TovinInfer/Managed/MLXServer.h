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
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Core/Error.h"

namespace tovin {

class HttpClient;
struct VelmoCatalog;

// The managed engine server: the engine program of the runtime (MLXRuntime) run as a child on a
// loopback port, once for the chat assistant (`shared`) and once for the decision model
// (`decisions`).
//
// An instance starts its server on demand for a model folder, reuses it while it runs, lets every
// caller for the same model wait on one start, replaces it for another model, repairs the runtime
// or adds a missing extra once when the server says so, records how the last launch ended, and
// stops the server after `idleAfter` without work.
//
// Threads: every member may be called from any thread. One mutex guards the instance's state and
// is never held across a launch, a wait or a request. A start runs on a worker the instance owns,
// under the TaskContext of the caller that began it (its status lines reach that caller's sink);
// each `ensure` waits for it with its own stop token and leaves with Cancelled while the start goes
// on. The idle stop runs on a DelayedExecutor; it and the polls keep time on the injected clock.
// Destroying an instance stops its start and its server.
//
// The static rules below say what the child is given before it is launched — a free port, a fresh
// key, its argument list and its whole environment — from the model folder, the kind, this
// computer's memory, the memory free now, the engine package's catalogue and the model's own
// configuration. They keep no state and may be called from any thread; only `freePort` can fail.
class MLXServer {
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
        // The app's environment (TOVIN_VELMO_MLX, TOVIN_MLX_LOG); the process's when empty.
        EnvironmentLookup environment;
        // The bridge program whose watch mode ends the engine with the app; the helper
        // "tovin-bridge" when empty. Used only when it is an executable file.
        std::function<std::filesystem::path()> bridge;
        // The runtime's repair and the addition of an extra; MLXRuntime::shared() when empty.
        std::function<void(std::stop_token)> reinstall;
        std::function<void(const std::string& extra, std::stop_token)> addExtra;
        Clock::Duration idleAfter = std::chrono::seconds(300);
    };

    static constexpr std::string_view notInstalledProblem =
        "Tovin's assistant engine isn't installed yet. Open Settings \u203a Assistant to get it "
        "ready.";
    static constexpr std::string_view couldNotStartProblem =
        "The assistant couldn't start. It may need more free memory: close some apps, or pick a "
        "smaller assistant.";

    // The assistant's server and the decision model's; made on first use, never destroyed.
    static MLXServer& shared();
    static MLXServer& decisions();
    // The one client for loopback traffic to the managed servers: no proxy, 600 s without a byte,
    // 3600 s in all.
    static std::shared_ptr<const HttpClient> loopback();

    explicit MLXServer(Config config);
    ~MLXServer();
    MLXServer(const MLXServer&) = delete;
    MLXServer& operator=(const MLXServer&) = delete;

    Kind kind() const;

    // The endpoint of a healthy server for `model`, launching or replacing the server as needed;
    // `wait` bounds the wait for health after a launch. Throws AssistantProblem (not installed,
    // no free port, model not fully downloaded, out of memory, could not start), the runtime's
    // errors, ProcessError when the program cannot be launched, Cancelled when `stop` ends this
    // caller's wait (the start goes on for the others).
    Endpoint ensure(const std::filesystem::path& model, Clock::Duration wait,
                    std::stop_token stop = {});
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

    // The model name the assistant's server serves under; chat requests send it.
    static constexpr std::string_view servedModelName = "tovin";

    // A port on 127.0.0.1 that was free a moment ago (not reserved). Throws AssistantProblem
    // "No free port for the assistant".
    static int freePort();
    // 24 random bytes as 48 lower-case hexadecimal digits, made for every launch and never stored.
    static std::string newKey();

    // The arguments after the program's path, for this computer and the installed catalogue.
    static std::vector<std::string> arguments(const std::filesystem::path& model, Kind kind,
                                              int port);
    // The same for a given memory (GB), free memory (MB) and catalogue.
    static std::vector<std::string> arguments(const std::filesystem::path& model, Kind kind,
                                              int port, std::int64_t memory,
                                              std::optional<std::int64_t> available,
                                              const std::optional<VelmoCatalog>& catalog);
    // The child's whole environment; nothing is inherited. `watched`: the bridge's watch mode
    // ends the engine with the app, so the engine need not watch the app itself. Makes the
    // runtime's "home" folder (a failure is ignored).
    static std::map<std::string, std::string> environment(const std::string& key, bool watched,
                                                          const std::filesystem::path& hub);

    // MB of memory a new process can have without swapping (MemAvailable); none when unreadable.
    static std::optional<std::int64_t> availableMegabytes(
        const std::filesystem::path& meminfo = "/proc/meminfo");
    // GB the engine may keep resident: 80 % of the memory, at least 4.
    static std::int64_t memoryLimit(std::int64_t memory);
    // MB for the engine's cache: 8 % of the memory within 1024…4096, and at most a fifth of the
    // free memory, never below 512.
    static std::int64_t cacheLimit(std::int64_t memory, std::optional<std::int64_t> available);
    // "model_type" of the model's config.json.
    static std::optional<std::string> modelType(const std::filesystem::path& model);
    static std::vector<std::string> parsers(const std::optional<std::string>& modelType);
    static std::vector<std::string> parsers(const std::filesystem::path& model,
                                            const std::optional<VelmoCatalog>& catalog);
    // "--hybrid-cache-entries" for hybrid models on computers of 24 GB and more.
    static std::vector<std::string> savedStarts(const std::filesystem::path& model,
                                                const std::optional<VelmoCatalog>& catalog,
                                                std::int64_t memory);
    // "--no-spec-decode" when the catalogue names a draft model that is not on disk.
    static std::vector<std::string> guessingAhead(const std::filesystem::path& model,
                                                  const std::optional<VelmoCatalog>& catalog);

    // ---- Supervision rules ----

    // The engine reported its runtime as broken or unfit; a start repairs it once.
    class BrokenRuntime : public Error {
      public:
        BrokenRuntime() : Error("The assistant's runtime is broken") {}
    };
    // The engine reported a runtime extra it lacks; a start adds it once.
    class MissingExtra : public Error {
      public:
        explicit MissingExtra(std::string name)
            : Error("The assistant's runtime lacks " + name), name_(std::move(name)) {}
        const std::string& name() const { return name_; }

      private:
        std::string name_;
    };

    static AssistantProblem outOfMemory();

    // GET "/health/ready", then "/healthz", then "/health" (1.5 s each, with the key): 200 is
    // healthy, 404 tries the next path, anything else (a failed transport included) is not.
    static bool healthy(const Endpoint& endpoint, const HttpClient& loopback,
                        std::stop_token stop = {});
    // What the engine's failure line in its output means: BrokenRuntime, MissingExtra or an
    // AssistantProblem naming `model`; none for no line or an unknown reason.
    static std::exception_ptr startupFailure(std::string_view output, std::string_view model);
    // The name after the first "runtime_extra_missing extra=".
    static std::optional<std::string> missingExtra(std::string_view output);
    // Ended by signal 9: 137 through the bridge, -9 when run directly.
    static bool endedForMemory(std::optional<int> lastExit);

    // Resident bytes of a process and, recursively, of the children of each of its threads (at
    // most 64 per thread); 0 for a process that cannot be read.
    static std::uint64_t footprint(pid_t pid, const std::filesystem::path& proc = "/proc");
    // pkill's pattern for engine servers run from `program`: the path with every pattern
    // character escaped, then one space.
    static std::string leftoverPattern(const std::filesystem::path& program);
    // Ends this user's engine servers left by an earlier run of the app (the runtime's engine,
    // never an override), waiting for pkill. A pkill that cannot run is ignored.
    static void stopLeftovers(const std::filesystem::path& program);
    static void stopLeftovers();

    // The catalogue key of a model folder: its hub repository, or the folder's name with its
    // first "--" read as "/".
    static std::string repositoryKey(const std::filesystem::path& model);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tovin
