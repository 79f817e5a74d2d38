#include "TovinDaemon/Memory/QdrantSupervisor.h"

#include <unistd.h>
#include <csignal>

#include "TovinMemory/Qdrant/LocalQdrant.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {

namespace {

constexpr int qdrantReadinessChecks = 50;
constexpr auto qdrantReadinessPause = std::chrono::milliseconds(100);
// A server that listens answers its health check at once, unless the machine is busy; a check
// cut short there would start a second server on a port the first one holds.
constexpr auto qdrantHealthLimit = std::chrono::seconds(3);
constexpr auto qdrantRelaunchPause = std::chrono::seconds(1);

std::shared_ptr<const HttpClient> qdrantHealthClient() {
    HttpClient::Options options;
    options.noProxy = true;
    return std::make_shared<HttpClient>(std::move(options));
}

}  // namespace

// Exits of launched servers, told by the child's end callback (which holds this only weakly)
// to the watch thread.
struct QdrantSupervisor::ExitNotice {
    std::mutex mutex;
    std::condition_variable_any changed;
    int pending = 0;
};

SupervisorError SupervisorError::missingBinary(const std::filesystem::path& path) {
    return SupervisorError(Kind::missingBinary, path.string(),
                           "The memory server program is missing: " + path.string());
}

SupervisorError SupervisorError::notHealthy() {
    return SupervisorError(Kind::notHealthy, "", "The memory server did not become ready.");
}

SupervisorError SupervisorError::untrusted(int port) {
    return SupervisorError(Kind::untrusted, "",
                           "The server on port " + std::to_string(port) +
                               " belongs to another user of this computer.");
}

QdrantSupervisor::QdrantSupervisor(Setup setup)
    : setup_(std::move(setup)), exits_(std::make_shared<ExitNotice>()) {
    if (!setup_.client) {
        setup_.client = qdrantHealthClient();
    }
    if (setup_.socketTables.empty()) {
        setup_.socketTables = systemSocketTables();
    }
    watcher_ = std::jthread([this](std::stop_token stop) { watchExits(stop); });
}

QdrantSupervisor::~QdrantSupervisor() {
    watcher_.request_stop();
    if (watcher_.joinable()) {
        watcher_.join();
    }
    std::lock_guard lock(mutex_);
    if (process_) {
        // The server outlives the app; nobody watches it any more.
        process_->release();
    }
}

bool QdrantSupervisor::isHealthy(std::stop_token stop) const {
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(setup_.port) + "/readyz";
    request.totalTimeout = qdrantHealthLimit;
    request.idleTimeout = qdrantHealthLimit;
    try {
        return setup_.client->send(request, stop).status == 200;
    } catch (const Error&) {
        return false;
    }
}

bool QdrantSupervisor::serverIsOurs() const {
    auto owner = listenerOwner(setup_.port, setup_.socketTables);
    return owner && *owner == getuid();
}

std::optional<pid_t> QdrantSupervisor::processID() const {
    std::lock_guard lock(mutex_);
    return processID_;
}

void QdrantSupervisor::launchLocked() {
    ChildProcess::Options options;
    options.executable = setup_.binary;
    options.environmentMode = ChildProcess::EnvironmentMode::exact;
    options.environment = {
        {"QDRANT__SERVICE__HOST", "127.0.0.1"},
        {"QDRANT__SERVICE__HTTP_PORT", std::to_string(setup_.port)},
        {"QDRANT__SERVICE__GRPC_PORT", std::to_string(setup_.port + 1)},
        {"QDRANT__STORAGE__STORAGE_PATH", setup_.storage.string()},
        {"QDRANT__TELEMETRY_DISABLED", "true"},
        {"QDRANT__LOG_LEVEL", "WARN"},
        {"QDRANT__SERVICE__API_KEY", setup_.apiKey},
    };
    options.workingDirectory = setup_.storage;
    options.newSession = true;
    std::weak_ptr<ExitNotice> exits = exits_;
    options.onExit = [exits](const ProcessExit&) {
        if (auto notice = exits.lock()) {
            std::lock_guard lock(notice->mutex);
            ++notice->pending;
            notice->changed.notify_all();
        }
    };
    auto launched = std::make_unique<ChildProcess>(std::move(options));
    if (process_) {
        // An earlier server is dropped, not ended.
        process_->release();
    }
    processID_ = launched->pid();
    process_ = std::move(launched);
}

void QdrantSupervisor::start(std::stop_token stop) {
    if (access(setup_.binary.c_str(), X_OK) != 0 ||
        !std::filesystem::is_regular_file(setup_.binary)) {
        throw SupervisorError::missingBinary(setup_.binary);
    }
    if (isHealthy(stop)) {
        if (!serverIsOurs()) {
            throw SupervisorError::untrusted(setup_.port);
        }
        return;
    }
    files::createPrivateDirectories(setup_.storage);
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
        launchLocked();
    }
    for (int check = 0; check < qdrantReadinessChecks; ++check) {
        if (isHealthy(stop)) {
            if (!serverIsOurs()) {
                throw SupervisorError::untrusted(setup_.port);
            }
            return;
        }
        if (!setup_.clock->sleepFor(qdrantReadinessPause, stop)) {
            throw Cancelled();
        }
    }
    throw SupervisorError::notHealthy();
}

void QdrantSupervisor::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (process_) {
        process_->signal(SIGTERM);
        process_->release();
        process_.reset();
    }
    processID_.reset();
}

void QdrantSupervisor::watchExits(std::stop_token stop) {
    while (true) {
        {
            std::unique_lock lock(exits_->mutex);
            if (!exits_->changed.wait(lock, stop, [&] { return exits_->pending > 0; })) {
                return;
            }
            exits_->pending = 0;
        }
        auto isStopping = [&] {
            std::lock_guard lock(mutex_);
            return stopping_;
        };
        if (isStopping()) {
            continue;
        }
        setup_.clock->sleepFor(qdrantRelaunchPause, stop);
        if (stop.stop_requested()) {
            return;
        }
        if (isStopping() || isHealthy(stop)) {
            continue;
        }
        std::lock_guard lock(mutex_);
        if (stopping_) {
            continue;
        }
        try {
            launchLocked();
        } catch (const Error&) {
            // Nothing was started, so no exit follows and no further attempt is made.
        }
    }
}

}  // namespace tovin
