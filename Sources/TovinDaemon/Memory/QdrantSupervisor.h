#pragma once

#include <sys/types.h>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "TovinPlatform/Core/Error.h"

namespace tovin {

class ChildProcess;
class Clock;
class HttpClient;

// Why the local Qdrant server could not be made to answer.
class SupervisorError : public Error {
  public:
    enum class Kind {
        missingBinary,  // the server program is not an executable file (path())
        notHealthy,     // launched, but not ready within 50 checks
        untrusted,      // a server answers on the port, but its socket is another user's
    };

    static SupervisorError missingBinary(const std::filesystem::path& path);
    static SupervisorError notHealthy();
    static SupervisorError untrusted(int port);

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }

    friend bool operator==(const SupervisorError& a, const SupervisorError& b) {
        return a.kind_ == b.kind_ && a.path_ == b.path_;
    }

  private:
    SupervisorError(Kind kind, std::string path, const std::string& message)
        : Error(message), kind_(kind), path_(std::move(path)) {}

    Kind kind_;
    std::string path_;
};

// Runs the local Qdrant server and keeps it running: checks the program, makes the storage
// folder (0700), starts the server in its own session with exactly its seven variables (host
// 127.0.0.1, the HTTP and gRPC ports, the storage path, telemetry off, log level WARN, and the
// install's key), waits until GET /readyz answers 200, and starts it again about a second after
// each exit unless told to stop. The server outlives the app: releasing the supervisor leaves it
// running, no longer watched.
//
// A server already answering on the port is used as it is, but only when the socket listening
// there is this user's.
//
// Threads: any. `start` blocks for the readiness wait (checks 0.1 s apart on the injected clock,
// each at most 0.5 s); `stop` returns at once. The exit watch runs on a thread of the supervisor's
// own, which the destructor ends.
class QdrantSupervisor {
  public:
    struct Setup {
        std::filesystem::path binary;
        std::filesystem::path storage;
        int port = 6333;
        std::string apiKey;
        std::shared_ptr<Clock> clock;
        std::shared_ptr<const HttpClient> client;  // for /readyz; none: a client of its own
        // Where the listening sockets' owners are read (the system's tables when empty).
        std::vector<std::filesystem::path> socketTables;
    };

    explicit QdrantSupervisor(Setup setup);
    ~QdrantSupervisor();
    QdrantSupervisor(const QdrantSupervisor&) = delete;
    QdrantSupervisor& operator=(const QdrantSupervisor&) = delete;

    // Makes sure that a ready server answers on the port. Throws SupervisorError, FileError,
    // ProcessError, or Cancelled when `stop` comes during the readiness wait; a launched server is
    // left running whatever the outcome.
    void start(std::stop_token stop);
    // True when GET /readyz on the port answers 200 within 0.5 s.
    bool isHealthy(std::stop_token stop = {}) const;
    // The process launched last, even after it ended, until stop() or the next launch.
    std::optional<pid_t> processID() const;
    // No more relaunches; the server is sent SIGTERM. Returns at once.
    void stop();

  private:
    struct ExitNotice;

    void launchLocked();
    void watchExits(std::stop_token stop);
    bool serverIsOurs() const;

    Setup setup_;
    mutable std::mutex mutex_;
    std::unique_ptr<ChildProcess> process_;
    std::optional<pid_t> processID_;
    bool stopping_ = false;
    std::shared_ptr<ExitNotice> exits_;
    std::jthread watcher_;
};

}  // namespace tovin
