#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Engine/Streaming.h"
#include "TovinCore/Models/ComputerHardware.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinInfer/Engine/LlamaEngine.h"
#include "TovinInfer/Local/LocalAppStarter.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinInfer/Models/SavedStarts.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/DelayedExecutor.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Concurrency/TaskContext.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Process/ChildProcess.h"
#include "TovinPlatform/System/HostInfo.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kServerTailBytes = 8192;
// A launch that runs for days writes a line for every request: its log keeps the first 16 MiB.
constexpr std::size_t kServerLogBytes = 16 << 20;

// What one launch wrote to standard error (its last 8192 bytes), and the log that receives both
// of its output streams. Shared by the launch and the stream readers, under its own lock.
struct ServerOutput {
    std::mutex mutex;
    std::string tail;
    int log = -1;
    std::size_t logged = 0;

    ~ServerOutput() {
        if (log >= 0) {
            ::close(log);
        }
    }
    void toLog(std::string_view bytes) {
        if (log < 0 || logged >= kServerLogBytes) {
            return;
        }
        logged += bytes.size();
        if (logged >= kServerLogBytes) {
            bytes = bytes.substr(0, bytes.size() - (logged - kServerLogBytes));
        }
        write(bytes);
        if (logged >= kServerLogBytes) {
            write("\n[Tovin: the rest of what this launch wrote is not kept]\n");
        }
    }
    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(log, bytes.data(), bytes.size());
            if (written <= 0) {
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    void output(std::string_view bytes) {
        std::lock_guard guard(mutex);
        toLog(bytes);
    }
    void error(std::string_view bytes) {
        std::lock_guard guard(mutex);
        toLog(bytes);
        tail.append(bytes);
        if (tail.size() > kServerTailBytes) {
            tail.erase(0, tail.size() - kServerTailBytes);
        }
    }
    std::string text() {
        std::lock_guard guard(mutex);
        return tail;
    }
};

// A fresh private log file: an old file (or a link) at the path is replaced, never followed.
int openServerLog(const fs::path& path) {
    ::unlink(path.c_str());
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// The outcome of one start, shared by every caller that waits for it.
struct ServerStart {
    fs::path model;
    std::optional<std::int64_t> context;
    std::mutex mutex;
    std::condition_variable_any finished;
    bool done = false;
    LlamaServer::Endpoint endpoint;
    std::exception_ptr error;

    void finish(std::optional<LlamaServer::Endpoint> result, std::exception_ptr failure) {
        {
            std::lock_guard guard(mutex);
            if (result) {
                endpoint = *result;
            }
            error = failure;
            done = true;
        }
        finished.notify_all();
    }
    // Throws Cancelled when `stop` comes first.
    LlamaServer::Endpoint wait(std::stop_token stop) {
        std::unique_lock lock(mutex);
        finished.wait(lock, stop, [this] { return done; });
        if (!done) {
            throw Cancelled();
        }
        if (error) {
            std::rethrow_exception(error);
        }
        return endpoint;
    }
};

const char* kindName(LlamaServer::Kind kind) {
    return kind == LlamaServer::Kind::assistant ? "assistant" : "devareRuv";
}

void sendServerStatus(std::string_view text) {
    if (const auto sink = Streaming::onText()) {
        (*sink)(Streaming::status(text));
    }
}

// The last `count` code points of valid UTF-8 text.
std::string lastServerCharacters(const std::string& text, std::size_t count) {
    std::size_t at = text.size();
    for (std::size_t seen = 0; at > 0 && seen < count; ++seen) {
        do {
            --at;
        } while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
    }
    return text.substr(at);
}

// The processes a process has started (the engine under the watching bridge).
std::vector<pid_t> serverChildren(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
        std::ifstream listed(task.path() / "children");
        for (long child = 0; listed >> child;) {
            children.push_back(static_cast<pid_t>(child));
        }
    }
    return children;
}

bool isServerBridgeFile(const fs::path& path) {
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

struct LlamaServer::State {
    explicit State(Config settings)
        : config(std::move(settings)),
          clock(config.clock ? *config.clock : SystemClock::shared()) {}

    Config config;
    Clock& clock;

    mutable std::mutex mutex;
    std::shared_ptr<ChildProcess> process;
    std::optional<fs::path> running;
    std::optional<std::int64_t> runningContext;
    std::optional<Endpoint> endpoint;
    DelayedExecutor::Handle idle;
    std::shared_ptr<ServerStart> starting;
    std::optional<int> lastExit;
    // Numbers the launches, so that the end of an earlier process, recorded late, never reads as
    // the end of the current one.
    std::uint64_t launch = 0;
    int inFlight = 0;
    std::jthread worker;

    // The running launch's threads, and whether they are the person's (or the config's) and so
    // never changed.
    int threads = 0;
    bool fixedThreads = false;
    // How fast the launch's last turn wrote, and the best of its turns before that.
    std::optional<double> lastSpeed;
    std::optional<double> bestBefore;
    std::optional<double> best;
    // The processors' time and the engine's own when the engine last became busy.
    std::optional<EngineThreads::CpuTimes> busySince;
    std::uint64_t engineTicksSince = 0;
    // The most threads the next launch may have: set when the cores were found taken.
    std::optional<int> threadCap;

    // Last: destroyed first, so no idle stop runs on a half-destroyed state.
    std::unique_ptr<DelayedExecutor> executor;

    std::optional<std::string> variable(const std::string& name) const {
        if (config.environment) {
            return config.environment(name);
        }
        if (const char* value = std::getenv(name.c_str())) {
            return std::string(value);
        }
        return std::nullopt;
    }

    void scheduleStop() {
        std::lock_guard guard(mutex);
        if (inFlight != 0) {
            return;
        }
        idle.cancel();
        idle = executor->schedule(config.idleAfter, [this] { stopProcess(); });
    }

    // Only while `expected` is still the server's endpoint, when given.
    bool stopProcess(const std::optional<Endpoint>& expected = std::nullopt) {
        std::shared_ptr<ChildProcess> old;
        {
            std::lock_guard guard(mutex);
            if (expected && endpoint != expected) {
                return false;
            }
            old = std::exchange(process, nullptr);
            running.reset();
            endpoint.reset();
            threadCap.reset();
        }
        if (old && old->running()) {
            old->signal(SIGTERM);
        }
        return true;
    }

    void stopAndWait() {
        std::shared_ptr<ChildProcess> old;
        {
            std::lock_guard guard(mutex);
            old = process;
        }
        stopProcess();
        if (!old) {
            return;
        }
        const auto deadline = clock.now() + std::chrono::seconds(12);
        while (old->running() && clock.now() < deadline) {
            // A stop of this sleep is ignored: the old server must be gone before a new one
            // takes the memory.
            clock.sleepFor(std::chrono::milliseconds(100), {});
        }
    }

    std::optional<EngineThreads::CpuTimes> cpuTimes() const {
        return config.cpuTimes ? config.cpuTimes() : EngineThreads::cpuTimes();
    }

    int cores() const {
        return config.cores.value_or(static_cast<int>(ComputerHardware::current().cores));
    }

    // The processes of a launch: the engine, and the watching bridge above it.
    static std::vector<pid_t> launchProcesses(const ChildProcess& child) {
        std::vector<pid_t> pids{child.pid()};
        for (const pid_t engine : serverChildren(child.pid())) {
            pids.push_back(engine);
        }
        return pids;
    }

    // The threads of a new launch, and whether they are fixed: the config's, the person's, or
    // what the other programs leave free now (no more than `cap`), measured over a moment.
    std::pair<int, bool> launchThreads(std::optional<int> cap, std::stop_token stop) {
        if (config.threads) {
            return {*config.threads, true};
        }
        if (const auto person = personThreads()) {
            return {*person, true};
        }
        const auto before = cpuTimes();
        if (!SystemClock::shared().sleepFor(std::chrono::milliseconds(150), stop)) {
            throw Cancelled();
        }
        const auto after = cpuTimes();
        int threads = EngineThreads::quiet(cores());
        double others = 0;
        if (before && after) {
            others = EngineThreads::othersBusy(*before, *after, 0);
            threads = EngineThreads::fitting(cores(), after->processors, others);
        }
        if (cap) {
            threads = std::min(threads, *cap);
        }
        Trace::event("llama.threads",
                     nlohmann::json{{"kind", kindName(config.kind)},
                                    {"threads", threads},
                                    {"others", std::round(others * 10) / 10},
                                    {"why", cap ? "busy" : "launch"}},
                     TaskScope::id());
        return {threads, false};
    }

    // At the first request of a busy spell: what the processors and the engine have used so far.
    void busyBegins() {
        std::shared_ptr<ChildProcess> child;
        {
            std::lock_guard guard(mutex);
            if (inFlight != 1 || fixedThreads || !process || busySince) {
                return;
            }
            child = process;
        }
        const auto times = cpuTimes();
        const std::uint64_t ticks = EngineThreads::processTicks(launchProcesses(*child));
        std::lock_guard guard(mutex);
        if (inFlight > 0 && process == child && !busySince) {
            busySince = times;
            engineTicksSince = ticks;
        }
    }

    // At the end of a busy spell: whether the other programs took so many cores that the
    // launch's threads wait on each other, in which case the next launch gets fewer.
    void busyEnds() {
        std::shared_ptr<ChildProcess> child;
        std::optional<EngineThreads::CpuTimes> since;
        std::uint64_t ticksSince = 0;
        int running = 0;
        bool veto = false;
        {
            std::lock_guard guard(mutex);
            if (inFlight != 0) {
                return;
            }
            since = std::exchange(busySince, std::nullopt);
            if (fixedThreads || !process || !since) {
                return;
            }
            child = process;
            ticksSince = engineTicksSince;
            running = threads;
            // An engine that still writes at half its best speed is not worth a restart.
            veto = lastSpeed && bestBefore && *lastSpeed * 2 >= *bestBefore;
        }
        const auto now = cpuTimes();
        if (!now || veto || running <= 1) {
            return;
        }
        // A spell of less than two seconds says too little about the other programs.
        const auto perSecond = static_cast<std::uint64_t>(std::max(::sysconf(_SC_CLK_TCK), 1L));
        if (now->total < since->total ||
            now->total - since->total <
                perSecond * 2 * static_cast<std::uint64_t>(std::max(now->processors, 1))) {
            return;
        }
        const std::uint64_t ticks = EngineThreads::processTicks(launchProcesses(*child));
        const double others =
            EngineThreads::othersBusy(*since, *now, ticks - std::min(ticks, ticksSince));
        const int fit = EngineThreads::fitting(cores(), now->processors, others);
        if (fit * 2 > running) {
            return;
        }
        {
            std::lock_guard guard(mutex);
            if (process != child) {
                return;
            }
            threadCap = fit;
        }
        Trace::event("llama.threads.taken",
                     nlohmann::json{{"kind", kindName(config.kind)},
                                    {"threads", running},
                                    {"fit", fit},
                                    {"others", std::round(others * 10) / 10}});
    }

    // Launches the engine on `model` in place of any running one and waits up to `wait` for it
    // to answer its health check: its endpoint then. Throws the start's failure (its own words
    // read from the engine's output, out of memory, or not started) or Cancelled.
    Endpoint start(const fs::path& model, std::optional<std::int64_t> context, Clock::Duration wait,
                   std::stop_token stop) {
        const std::optional<int> cap = takeThreadCap();
        stopAndWait();
        const auto program =
            LlamaEngine::program([this](const std::string& name) { return variable(name); });
        if (!program) {
            throw AssistantProblem(std::string(notInstalledProblem));
        }
        const int port = freePort();
        const std::string key = newKey();
        const fs::path folder = modelFolder(model);
        if (config.kind == Kind::assistant) {
            SavedStarts::trim(folder, SavedStarts::folder(), std::chrono::system_clock::now());
        }
        const auto [threadCount, fixed] = launchThreads(cap, stop);
        const std::vector<std::string> serverArguments =
            arguments(model, config.kind, port, context, ComputerHardware::current().memory,
                      availableMegabytes(), threadCount);
        const fs::path bridge = config.bridge ? config.bridge() : AppPaths::helper("tovin-bridge");
        const bool watched = isServerBridgeFile(bridge);
        ChildProcess::Options options = launchOptions(
            *program, watched ? std::optional(bridge) : std::nullopt, serverArguments, key);
        const auto output = readOutput(options);
        const std::string name = modelName(folder);
        Launch launched = launchProcess(std::move(options), name);
        adopt(launched.child, model, context, threadCount, fixed);
        const Endpoint candidate{"http://127.0.0.1:" + std::to_string(port), key};
        if (waitHealthy(launched, candidate, watched, name, wait, stop)) {
            return candidate;
        }
        failStart(*launched.child, *output, name);
    }

    // The thread cap found on the launch this one replaces, taken: a server stopped otherwise
    // leaves none, and its next launch measures the moment afresh.
    std::optional<int> takeThreadCap() {
        std::lock_guard guard(mutex);
        return std::exchange(threadCap, std::nullopt);
    }

    // The engine's command: `program` with `serverArguments`, under the bridge's watch of this
    // process when `bridge` is given; the environment exactly the engine's, with `key`.
    ChildProcess::Options launchOptions(const fs::path& program,
                                        const std::optional<fs::path>& bridge,
                                        const std::vector<std::string>& serverArguments,
                                        const std::string& key) const {
        ChildProcess::Options options;
        if (bridge) {
            options.executable = *bridge;
            options.arguments = {"--watch", std::to_string(::getpid()), "--", program.string()};
            options.arguments.insert(options.arguments.end(), serverArguments.begin(),
                                     serverArguments.end());
        } else {
            options.executable = program;
            options.arguments = serverArguments;
        }
        options.environmentMode = ChildProcess::EnvironmentMode::exact;
        options.environment = environment(key);
        return options;
    }

    // Where the engine's output goes: its errors always kept for the start's failure, and both
    // streams into a log for the assistant's engine (which its errors send the person to), for
    // the decision model's only when one is asked for.
    std::shared_ptr<ServerOutput> readOutput(ChildProcess::Options& options) {
        auto output = std::make_shared<ServerOutput>();
        if (config.kind == Kind::assistant) {
            const fs::path logPath =
                LlamaEngine::logFile([this](const std::string& name) { return variable(name); });
            if (!variable(std::string(LlamaEngine::logVariable))) {
                try {
                    files::createPrivateDirectories(logPath.parent_path());
                } catch (const std::exception&) {
                    // No log then; the engine runs all the same.
                }
            }
            output->log = openServerLog(logPath);
        } else if (const auto logPath = variable(std::string(LlamaEngine::logVariable))) {
            output->log = openServerLog(*logPath);
        }
        if (output->log >= 0) {
            options.output = ChildProcess::Stream::read(
                [output](std::string_view bytes) { output->output(bytes); });
        }
        options.error =
            ChildProcess::Stream::read([output](std::string_view bytes) { output->error(bytes); });
        return output;
    }

    // The model's name in traces: a model in the hub's layout lies in ".../snapshots/tovin", and
    // its repository names it.
    static std::string modelName(const fs::path& folder) {
        std::string name = folder.filename().string();
        if (const auto repository = LocalModel::repoOf(folder)) {
            name = repository->substr(repository->find('/') + 1);
        }
        return name;
    }

    // A started engine, with every process of it written down for the next start of the app.
    struct Launch {
        std::shared_ptr<ChildProcess> child;
        std::shared_ptr<std::vector<pid_t>> recorded = std::make_shared<std::vector<pid_t>>();
        std::shared_ptr<std::mutex> recordedLock = std::make_shared<std::mutex>();

        // Writes `pid` down while the engine runs, once.
        void record(pid_t pid) const {
            std::lock_guard guard(*recordedLock);
            if (std::find(recorded->begin(), recorded->end(), pid) == recorded->end() &&
                child->running()) {
                recordLaunch(pid);
                recorded->push_back(pid);
            }
        }
    };

    // Starts the engine as launch number `launch`, the previous exit forgotten; its exit is
    // traced, kept as `lastExit` while it is still the latest launch, and takes its ended
    // processes off the written-down list.
    Launch launchProcess(ChildProcess::Options options, const std::string& name) {
        std::uint64_t number = 0;
        {
            std::lock_guard guard(mutex);
            lastExit.reset();
            number = ++launch;
        }
        Launch launched;
        std::weak_ptr<State> weak = self;
        options.onExit = [weak, name, number, recorded = launched.recorded,
                          recordedLock = launched.recordedLock](ProcessExit exit) {
            {
                // An engine that outlived its bridge stays written down: it is left over.
                std::lock_guard guard(*recordedLock);
                std::erase_if(*recorded, [](pid_t pid) {
                    if (host::processStartTime(pid)) {
                        return false;
                    }
                    forgetLaunch(pid);
                    return true;
                });
            }
            const bool signalled = exit.kind == ProcessExit::Kind::signalled;
            Trace::event("llama.exit", nlohmann::json{{"model", name},
                                                      {"status", exit.value},
                                                      {"reason", signalled ? "signal" : "exit"}});
            if (const auto state = weak.lock()) {
                std::lock_guard guard(state->mutex);
                if (state->launch == number) {
                    state->lastExit = signalled ? -exit.value : exit.value;
                }
            }
        };
        if (config.kind == Kind::assistant) {
            sendServerStatus("Loading the assistant");
        }
        launched.child = std::make_shared<ChildProcess>(std::move(options));
        LocalAppStarter::track(launched.child);
        launched.record(launched.child->pid());
        return launched;
    }

    // The server's process now, with what it runs; the speeds measured on the one before are
    // dropped.
    void adopt(const std::shared_ptr<ChildProcess>& child, const fs::path& model,
               std::optional<std::int64_t> context, int threadCount, bool fixed) {
        std::lock_guard guard(mutex);
        process = child;
        running = model;
        runningContext = context;
        threads = threadCount;
        fixedThreads = fixed;
        lastSpeed.reset();
        bestBefore.reset();
        best.reset();
        busySince.reset();
    }

    // Asks the engine's health every half second until it answers, it ends or `wait` passes.
    // True once it answered and is still the server's process: `candidate` is the endpoint then,
    // and the engine under the bridge is written down too. False when it did not come up or was
    // stopped while it came up. Throws Cancelled on a stop.
    bool waitHealthy(const Launch& launched, const Endpoint& candidate, bool watched,
                     const std::string& name, Clock::Duration wait, std::stop_token stop) {
        ChildProcess& child = *launched.child;
        const auto started = clock.now();
        const auto deadline = started + wait;
        const auto& probes = config.session ? *config.session : *loopback();
        while (clock.now() < deadline && child.running()) {
            if (healthy(candidate, probes, stop)) {
                if (watched) {
                    for (const pid_t engine : serverChildren(child.pid())) {
                        launched.record(engine);
                    }
                }
                bool current = false;
                {
                    std::lock_guard guard(mutex);
                    current = process == launched.child;
                    if (current) {
                        endpoint = candidate;
                    }
                }
                if (current) {
                    Trace::event(
                        "llama.start",
                        nlohmann::json{{"model", name},
                                       {"kind", kindName(config.kind)},
                                       {"ms", std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  clock.now() - started)
                                                  .count()}},
                        TaskScope::id());
                    return true;
                }
                // Stopped while it came up: it is going away, so the start has failed.
                return false;
            }
            if (!clock.sleepFor(std::chrono::milliseconds(500), stop)) {
                throw Cancelled();
            }
        }
        return false;
    }

    // Ends a start that failed: the engine let go of and stopped, then the failure its output
    // names, out of memory when the system killed it, else "could not start" with its last
    // words traced.
    [[noreturn]] void failStart(ChildProcess& child, ServerOutput& output,
                                const std::string& name) {
        bool killed = false;
        if (!child.running()) {
            if (const auto exit =
                    child.waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(2))) {
                killed = (exit->kind == ProcessExit::Kind::exited && exit->value == 137) ||
                         (exit->kind == ProcessExit::Kind::signalled && exit->value == SIGKILL);
            }
        }
        {
            std::lock_guard guard(mutex);
            if (process.get() == &child) {
                process.reset();
                running.reset();
                endpoint.reset();
            }
        }
        if (child.running()) {
            child.signal(SIGTERM);
        }
        const std::string tail = text::repairUtf8(output.text());
        if (const auto failure = startupFailure(tail, name)) {
            std::rethrow_exception(failure);
        }
        if (killed) {
            throw outOfMemory();
        }
        Trace::event("llama.start.failed",
                     nlohmann::json{{"model", name}, {"output", lastServerCharacters(tail, 1500)}},
                     TaskScope::id());
        throw AssistantProblem(std::string(couldNotStartProblem));
    }

    std::weak_ptr<State> self;
};

LlamaServer& LlamaServer::shared() {
    static LlamaServer* server = new LlamaServer(Config{.kind = Kind::assistant});
    return *server;
}

LlamaServer& LlamaServer::decisions() {
    static LlamaServer* server = new LlamaServer(Config{.kind = Kind::devareRuv});
    return *server;
}

std::shared_ptr<const HttpClient> LlamaServer::loopback() {
    static const std::shared_ptr<const HttpClient> client = [] {
        HttpClient::Options options;
        options.noProxy = true;
        options.idleTimeout = std::chrono::seconds(600);
        options.totalTimeout = std::chrono::seconds(3600);
        return std::make_shared<const HttpClient>(std::move(options));
    }();
    return client;
}

LlamaServer::LlamaServer(Config config) : state_(std::make_shared<State>(std::move(config))) {
    state_->self = state_;
    state_->executor = std::make_unique<DelayedExecutor>(state_->clock);
}

LlamaServer::~LlamaServer() {
    std::jthread worker;
    {
        std::lock_guard guard(state_->mutex);
        worker = std::move(state_->worker);
    }
    if (worker.joinable()) {
        worker.request_stop();
        worker.join();
    }
    state_->executor.reset();
    state_->stopProcess();
}

LlamaServer::Kind LlamaServer::kind() const {
    return state_->config.kind;
}

LlamaServer::Endpoint LlamaServer::ensure(const fs::path& model, Clock::Duration wait,
                                          std::stop_token stop,
                                          std::optional<std::int64_t> context) {
    State& state = *state_;
    struct ScheduleOnExit {
        State& state;
        ~ScheduleOnExit() { state.scheduleStop(); }
    } scheduleOnExit{state};
    for (;;) {
        std::shared_ptr<ServerStart> start;
        bool joined = true;
        std::jthread finishedWorker;
        {
            std::lock_guard guard(state.mutex);
            state.idle.cancel();
            // A launch whose threads the other programs' work outgrew is started again, once no
            // request of another caller is in progress on it.
            const bool retune = state.threadCap && state.inFlight == 0;
            if (state.running == model && state.runningContext == context && state.endpoint &&
                state.process && state.process->running() && !retune) {
                return *state.endpoint;
            }
            if (!state.starting) {
                start = std::make_shared<ServerStart>();
                start->model = model;
                start->context = context;
                state.starting = start;
                finishedWorker = std::move(state.worker);
                std::weak_ptr<State> weak = state.self;
                state.worker =
                    TaskContext::spawn([weak, start, model, context, wait](std::stop_token own) {
                        const auto owner = weak.lock();
                        if (!owner) {
                            start->finish(std::nullopt, std::make_exception_ptr(Cancelled()));
                            return;
                        }
                        std::optional<Endpoint> endpoint;
                        std::exception_ptr error;
                        try {
                            endpoint = owner->start(model, context, wait, own);
                        } catch (...) {
                            error = std::current_exception();
                        }
                        // Cleared before the outcome is out: a caller that comes after it must
                        // start afresh, not be handed this start's result.
                        {
                            std::lock_guard guard(owner->mutex);
                            if (owner->starting == start) {
                                owner->starting.reset();
                            }
                        }
                        start->finish(endpoint, error);
                    });
            } else {
                start = state.starting;
                joined = start->model == model && start->context == context;
            }
        }
        if (finishedWorker.joinable()) {
            finishedWorker.join();
        }
        if (joined) {
            return start->wait(stop);
        }
        try {
            start->wait(stop);
        } catch (const Cancelled&) {
            if (stop.stop_requested()) {
                throw;
            }
        } catch (...) {
            // The other model's outcome is its callers' business; this caller replaces it.
        }
    }
}

void LlamaServer::begin() {
    {
        std::lock_guard guard(state_->mutex);
        ++state_->inFlight;
        state_->idle.cancel();
    }
    state_->busyBegins();
}

void LlamaServer::end() {
    {
        std::lock_guard guard(state_->mutex);
        state_->inFlight = std::max(0, state_->inFlight - 1);
    }
    state_->busyEnds();
    state_->scheduleStop();
}

void LlamaServer::wrote(const Endpoint& launch, double tokensPerSecond) {
    if (!(tokensPerSecond > 0)) {
        return;
    }
    std::lock_guard guard(state_->mutex);
    if (state_->endpoint != launch) {
        return;
    }
    state_->bestBefore = state_->best;
    state_->lastSpeed = tokensPerSecond;
    state_->best = std::max(state_->best.value_or(0.0), tokensPerSecond);
}

std::optional<int> LlamaServer::threads() const {
    std::lock_guard guard(state_->mutex);
    if (!state_->process) {
        return std::nullopt;
    }
    return state_->threads;
}

void LlamaServer::stop() {
    state_->stopProcess();
}

bool LlamaServer::stop(const Endpoint& launch) {
    return state_->stopProcess(launch);
}

void LlamaServer::stopAndWait() {
    state_->stopAndWait();
}

std::optional<std::uint64_t> LlamaServer::memoryInUse() {
    std::shared_ptr<ChildProcess> process;
    {
        std::lock_guard guard(state_->mutex);
        process = state_->process;
    }
    if (!process || !process->running()) {
        return std::nullopt;
    }
    return footprint(process->pid());
}

std::optional<int> LlamaServer::lastExit() const {
    std::lock_guard guard(state_->mutex);
    return state_->lastExit;
}

bool LlamaServer::endedForMemory() const {
    // A caller asks right after its connection broke; the process that broke it may still be on
    // its way out (its sockets close before it can be reaped), so its end is waited for, briefly.
    // A server that is still running after that broke the connection some other way.
    std::shared_ptr<ChildProcess> process;
    std::uint64_t number = 0;
    {
        std::lock_guard guard(state_->mutex);
        process = state_->process;
        number = state_->launch;
    }
    if (process) {
        if (const auto exit =
                process->waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(1))) {
            const int code =
                exit->kind == ProcessExit::Kind::signalled ? -exit->value : exit->value;
            std::lock_guard guard(state_->mutex);
            if (state_->launch == number) {
                state_->lastExit = code;
            }
        }
    }
    return endedForMemory(lastExit());
}

}  // namespace tovin
