#pragma once

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Models/AssistantProblem.h"
#include "TovinPlatform/Core/Error.h"

namespace tovin {

class HttpClient;
struct VelmoCatalog;

// The managed engine server: the engine program of the runtime (MLXRuntime) run as a child on a
// loopback port, once for the chat assistant and once for the decision model.
//
// Here: what the child is given before it is launched — a free port, a fresh key, its argument
// list and its whole environment — as pure rules of the model folder, the kind, this computer's
// memory, the memory free now, the engine package's catalogue and the model's own configuration.
// Every operation is static, synchronous, keeps no state and may be called from any thread; only
// `freePort` can fail.
class MLXServer {
  public:
    enum class Kind { assistant, devareRuv };

    // Where a running server answers, and the bearer key every request to it carries.
    struct Endpoint {
        std::string address;  // "http://127.0.0.1:<port>"
        std::string key;
        friend bool operator==(const Endpoint&, const Endpoint&) = default;
    };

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
};

}  // namespace tovin
