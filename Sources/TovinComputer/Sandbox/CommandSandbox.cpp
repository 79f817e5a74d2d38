#include "TovinComputer/Sandbox/CommandSandbox.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "TovinComputer/Sandbox/CommandOutput.h"
#include "TovinComputer/Sandbox/CommandToolkit.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Process/ChildProcess.h"
#include "TovinPlatform/Process/UniqueFd.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The descriptors bubblewrap gets when the command has a network (see `arguments`).
constexpr int kSandboxInfoFd = 3;
constexpr int kSandboxBlockFd = 4;
constexpr int kSandboxResolverFd = 5;
// slirp4netns's resolver inside the sandbox; it asks the host's.
constexpr std::string_view kSandboxResolver = "nameserver 10.0.2.3\n";
constexpr auto kSandboxNetworkLimit = 10s;
// How often the watch counts the sandbox's processes.
constexpr auto kSandboxWatchEvery = 10ms;
// The process count's resource limit stands a little above the limit, so that a command holding
// as many as it may is seen going over it and ended, not left to retry its forks for ever.
constexpr std::int64_t kSandboxProcessCeiling = CommandSandbox::processLimit + 64;

// `inner` is `outer` or lies below it.
bool sandboxPathWithin(const std::string& inner, const std::string& outer) {
    if (outer == "/") {
        return true;
    }
    return inner == outer ||
           (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
            inner[outer.size()] == '/');
}

void appendUnique(std::vector<std::string>& paths, std::string path) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
        paths.push_back(std::move(path));
    }
}

void sortShorterFirst(std::vector<std::string>& paths) {
    std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return a.size() < b.size();
    });
}

// Makes "~" in `folder` a link to `home`. Only a symbolic link is ever replaced: a real file or
// folder of that name is the person's and stays, and then there is no link.
void linkHome(const fs::path& folder, const fs::path& home) {
    const fs::path link = folder / "~";
    std::error_code error;
    const fs::file_status status = fs::symlink_status(link, error);
    if (fs::is_symlink(status)) {
        if (fs::read_symlink(link, error) == home && !error) {
            return;
        }
        fs::remove(link, error);
    } else if (fs::exists(status)) {
        return;
    }
    fs::create_symlink(home, link, error);
}

// The file that /etc/resolv.conf stands for: itself, or where its links lead (read as written,
// relative ones from their own folder).
fs::path sandboxResolverPath() {
    fs::path path = "/etc/resolv.conf";
    for (int hop = 0; hop < 8; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) {
            break;
        }
        const fs::path target = fs::read_symlink(path, error);
        if (error) {
            break;
        }
        path = (target.is_absolute() ? target : path.parent_path() / target).lexically_normal();
    }
    return path;
}

// The tasks (threads included) of `root` and of every process below it. Processes that end
// meanwhile are simply not counted.
std::int64_t sandboxTaskCount(pid_t root) {
    std::int64_t count = 0;
    std::vector<std::string> pending = {std::to_string(root)};
    std::string children;
    while (!pending.empty() && count <= CommandSandbox::processLimit * 64) {
        const std::string pid = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        for (const auto& task : fs::directory_iterator("/proc/" + pid + "/task", error)) {
            ++count;
            std::ifstream file(task.path() / "children");
            while (file >> children) {
                pending.push_back(children);
            }
        }
    }
    return count;
}

// The cgroup folder of `pid` once it is in a scope of its own (the "0::" line of its cgroups).
std::optional<fs::path> sandboxScope(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/cgroup");
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with("0::/") && line.ends_with(".scope")) {
            return fs::path("/sys/fs/cgroup") / line.substr(4);
        }
    }
    return std::nullopt;
}

// The count under `key` in a cgroup events file ("max 3", "oom_kill 1"); 0 when unreadable.
std::int64_t sandboxEvents(const fs::path& file, const std::string& key) {
    std::ifstream in(file);
    std::string name;
    std::int64_t value = 0;
    while (in >> name >> value) {
        if (name == key) {
            return value;
        }
    }
    return 0;
}

// A program's own report that an allocation was refused (the memory limit lets allocations fail
// rather than ending the program).
bool sandboxOutOfMemory(const std::string& output) {
    std::string folded = output;
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* report : {"memoryerror", "cannot allocate memory", "out of memory",
                               "std::bad_alloc", "memory exhausted"}) {
        if (folded.find(report) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Reads bubblewrap's report on `fd` up to its sandbox's first process; nothing when it doesn't
// come in time.
std::optional<pid_t> sandboxChildPid(int fd) {
    std::string report;
    const auto deadline = std::chrono::steady_clock::now() + kSandboxNetworkLimit;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd polled{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&polled, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char chunk[512];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        report.append(chunk, static_cast<std::size_t>(got));
        if (const auto parsed = tryParseJson(report); parsed && parsed->is_object()) {
            break;
        }
    }
    const Json parsed = tryParseJson(report).value_or(Json());
    if (!parsed.is_object() || !parsed.contains("child-pid") ||
        !parsed["child-pid"].is_number_integer()) {
        return std::nullopt;
    }
    return static_cast<pid_t>(parsed["child-pid"].get<std::int64_t>());
}

// Waits for one byte on `fd` for at most the network's limit.
bool sandboxReady(int fd) {
    pollfd polled{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&polled, 1,
                  static_cast<int>(std::chrono::milliseconds(kSandboxNetworkLimit).count())) > 0 &&
           ::read(fd, &byte, 1) == 1;
}

// The command's network: slirp4netns joined to the sandbox's network namespace, up until the
// sandbox has ended.
class SandboxNetwork {
  public:
    // Before bubblewrap starts: its ends of the pipes, and the resolver's settings written.
    SandboxNetwork() {
        auto [infoRead, infoWrite] = makePipe();
        auto [blockRead, blockWrite] = makePipe();
        auto [resolverRead, resolverWrite] = makePipe();
        writeAll(resolverWrite.get(), kSandboxResolver);
        info_ = std::move(infoRead);
        block_ = std::move(blockWrite);
        childInfo_ = std::move(infoWrite);
        childBlock_ = std::move(blockRead);
        childResolver_ = std::move(resolverRead);
    }

    std::map<int, int> descriptors() const {
        return {{kSandboxInfoFd, childInfo_.get()},
                {kSandboxBlockFd, childBlock_.get()},
                {kSandboxResolverFd, childResolver_.get()}};
    }

    // After bubblewrap started: joins slirp4netns to the sandbox and lets the command begin.
    // False when the network couldn't be made.
    bool connect() {
        childInfo_.reset();
        childBlock_.reset();
        childResolver_.reset();
        const std::optional<pid_t> sandbox = sandboxChildPid(info_.get());
        if (!sandbox) {
            return false;
        }
        auto [readyRead, readyWrite] = makePipe();
        auto [exitRead, exitWrite] = makePipe();
        ChildProcess::Options options;
        options.executable = CommandSandbox::slirp4netns;
        // The host's loopback stays out of reach (no 10.0.2.2 → 127.0.0.1).
        options.arguments = {
            "--configure",  "--mtu=65520", "--disable-host-loopback", "--enable-sandbox",
            "--ready-fd=3", "--exit-fd=4", std::to_string(*sandbox),  "tap0"};
        options.descriptors = {{3, readyWrite.get()}, {4, exitRead.get()}};
        options.newSession = true;
        try {
            slirp_.emplace(std::move(options));
        } catch (const ProcessError&) {
            return false;
        }
        readyWrite.reset();
        exitRead.reset();
        exit_ = std::move(exitWrite);
        if (!sandboxReady(readyRead.get())) {
            return false;
        }
        try {
            writeAll(block_.get(), "1");
        } catch (const ProcessError&) {
            return false;
        }
        return true;
    }

    ~SandboxNetwork() {
        exit_.reset();  // slirp4netns ends once this end is closed
        if (slirp_ && !slirp_->waitUntil(std::chrono::steady_clock::now() + 5s)) {
            slirp_->signal(SIGKILL);
        }
    }

  private:
    UniqueFd info_;
    UniqueFd block_;
    UniqueFd childInfo_;
    UniqueFd childBlock_;
    UniqueFd childResolver_;
    UniqueFd exit_;
    std::optional<ChildProcess> slirp_;
};

}  // namespace

bool CommandSandbox::userScopes() {
    static const bool answers = [] {
        ChildProcess::Options options;
        options.executable = "systemd-run";
        options.arguments = {"--user", "--scope", "--quiet", "--collect", "--", "/bin/true"};
        try {
            ChildProcess probe(std::move(options));
            const auto end = probe.waitUntil(std::chrono::steady_clock::now() + 5s);
            return end && end->succeeded();
        } catch (const ProcessError&) {
            return false;
        }
    }();
    return answers;
}

Clock& CommandSandbox::defaultClock() {
    return SystemClock::shared();
}

std::string CommandSandbox::realPath(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error) {
        resolved = path.lexically_normal();
    }
    std::string text = resolved.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::vector<std::string> CommandSandbox::arguments(const fs::path& workspace,
                                                   const std::vector<fs::path>& readable,
                                                   const std::vector<fs::path>& writable,
                                                   bool network) {
    const std::string home = realPath(workspace);
    std::vector<std::string> writePaths = {home};
    for (const auto& folder : writable) {
        appendUnique(writePaths, realPath(folder));
    }
    std::vector<std::string> readPaths;
    std::vector<fs::path> readCandidates = {CommandToolkit::python()};
    readCandidates.insert(readCandidates.end(), readable.begin(), readable.end());
    for (const auto& folder : readCandidates) {
        std::string path = realPath(folder);
        const bool writableAnyway =
            std::any_of(writePaths.begin(), writePaths.end(),
                        [&](const std::string& outer) { return sandboxPathWithin(path, outer); });
        if (!writableAnyway) {
            appendUnique(readPaths, std::move(path));
        }
    }
    sortShorterFirst(readPaths);
    sortShorterFirst(writePaths);

    // No capability even when the app runs as root: a command could lift its own limits with one.
    std::vector<std::string> out = {"--die-with-parent", "--new-session", "--unshare-all",
                                    "--cap-drop", "ALL"};
    if (network) {
        out.insert(out.end(), {"--info-fd", std::to_string(kSandboxInfoFd), "--block-fd",
                               std::to_string(kSandboxBlockFd)});
    }
    const std::string temporary = realPath(fs::temp_directory_path());
    out.insert(out.end(), {"--ro-bind", "/usr",      "/usr",            //
                           "--symlink", "usr/bin",   "/bin",            //
                           "--symlink", "usr/sbin",  "/sbin",           //
                           "--symlink", "usr/lib",   "/lib",            //
                           "--symlink", "usr/lib64", "/lib64",          //
                           "--ro-bind", "/etc",      "/etc",            //
                           "--proc",    "/proc",     "--dev",  "/dev",  //
                           "--tmpfs",   temporary});
    if (network) {
        // Where /etc/resolv.conf leads, which may be outside /etc (systemd-resolved's stub).
        const fs::path resolver = sandboxResolverPath();
        const std::string folder = resolver.parent_path().string();
        if (!sandboxPathWithin(folder, "/etc") && !sandboxPathWithin(folder, "/usr")) {
            out.insert(out.end(), {"--dir", folder});
        }
        out.insert(out.end(),
                   {"--ro-bind-data", std::to_string(kSandboxResolverFd), resolver.string()});
    }

    const auto mount = [&](const auto& keep) {
        for (const auto& path : readPaths) {
            if (keep(path)) {
                out.insert(out.end(), {"--ro-bind-try", path, path});
            }
        }
        for (const auto& path : writePaths) {
            if (keep(path)) {
                out.insert(out.end(), {path == home ? "--bind" : "--bind-try", path, path});
            }
        }
    };
    // Folders no command sees whole: the app's own, and the driver's with the agent browser's
    // profiles. Each is covered when a given folder would show it.
    std::vector<std::string> covered;
    for (const fs::path& folder :
         {AppPaths::current().applicationSupport(),
          AppPaths::current().applicationSupport().parent_path() / "TovinDriver"}) {
        const std::string hidden = realPath(folder);
        std::error_code error;
        const auto shows = [&](const std::string& path) { return sandboxPathWithin(hidden, path); };
        if (fs::is_directory(hidden, error) &&
            (std::any_of(readPaths.begin(), readPaths.end(), shows) ||
             std::any_of(writePaths.begin(), writePaths.end(), shows))) {
            covered.push_back(hidden);
        }
    }
    const auto inside = [&](const std::string& path) {
        return std::any_of(covered.begin(), covered.end(), [&](const std::string& hidden) {
            return path != hidden && sandboxPathWithin(path, hidden);
        });
    };
    mount([&](const std::string& path) { return !inside(path); });
    for (const std::string& hidden : covered) {
        out.insert(out.end(), {"--tmpfs", hidden});
    }
    mount(inside);
    return out;
}

CommandResult CommandSandbox::run(const std::string& command, const fs::path& workspace,
                                  const std::vector<fs::path>& readable,
                                  const std::vector<fs::path>& writable,
                                  const std::optional<fs::path>& directory, bool network,
                                  Clock::Duration timeout, std::stop_token stop, Clock& clock) {
    files::createPrivateDirectories(workspace);
    // An earlier command may have put a link where the app writes.
    files::makeRealDirectory(workspace / "tmp");
    const fs::path home = realPath(workspace);
    if (network && ::access(slirp4netns, X_OK) != 0) {
        return CommandResult{1, noNetwork, false};
    }
    const fs::path shortcuts = CommandToolkit::shortcuts(home);
    const std::string toolkit = realPath(CommandToolkit::python());
    const fs::path library = home / "lib";
    fs::path workingFolder = home;
    if (directory) {
        workingFolder = realPath(*directory);
        linkHome(workingFolder, home);
    }

    const bool scoped = userScopes();
    ChildProcess::Options options;
    options.environmentMode = ChildProcess::EnvironmentMode::exact;
    options.environment = {
        {"PATH", shortcuts.string() + ":/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
        {"HOME", home.string()},
        {"TMPDIR", (home / "tmp").string() + "/"},
        {"TMPPREFIX", (home / "tmp" / "zsh").string()},
        {"LANG", "C.UTF-8"},
        {"PYTHONPATH", library.string() + ":" + toolkit},
        {"PIP_TARGET", library.string()},
        {"PIP_DISABLE_PIP_VERSION_CHECK", "1"},
        {"MPLCONFIGDIR", (home / "tmp").string()},
        {"NODE_PATH", (home / "node_modules").string()},
    };
    std::vector<std::string> sandboxed = arguments(home, readable, writable, network);
    if (scoped) {
        // systemd-run reaches the user manager through these; the command never sees them.
        options.executable = "systemd-run";
        options.arguments = {"--user",  "--scope",
                             "--quiet", "--collect",
                             "-p",      "TasksMax=" + std::to_string(processLimit),
                             "-p",      "MemoryMax=" + std::to_string(memoryLimit),
                             "--",      bubblewrap};
        for (const char* name : {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
            if (const char* value = std::getenv(name)) {
                options.environment[name] = value;
                sandboxed.insert(sandboxed.end(), {"--unsetenv", name});
            }
        }
    } else {
        options.executable = bubblewrap;
    }
    options.arguments.insert(options.arguments.end(), sandboxed.begin(), sandboxed.end());
    options.arguments.insert(options.arguments.end(), {"--chdir", workingFolder.string(), "--"});
    if (!scoped) {
        // Set inside the sandbox, so the process count is the sandbox's own user namespace's.
        options.arguments.insert(
            options.arguments.end(),
            {"/usr/bin/prlimit", "--nproc=" + std::to_string(kSandboxProcessCeiling),
             "--as=" + std::to_string(memoryLimit), "--"});
    }
    options.arguments.insert(options.arguments.end(), {"/bin/zsh", "-f", "-c", command});

    std::optional<SandboxNetwork> net;
    if (network) {
        net.emplace();
        options.descriptors = net->descriptors();
    }
    CommandOutput output;
    options.input = ChildProcess::Stream::null();
    options.output =
        ChildProcess::Stream::read([&output](std::string_view bytes) { output.append(bytes); });
    options.errorToOutput = true;
    // bubblewrap and the sandbox's first process (the namespace's init) share this group until
    // the command's own session starts. SIGKILL to the group ends the init, and with it every
    // process in the sandbox, even when bubblewrap ended before its child armed the parent-death
    // signal (an init ignores SIGTERM).
    options.newSession = true;

    // Started from this thread, which waits below: bubblewrap's parent-death signal follows it.
    ChildProcess sandbox(std::move(options));
    if (net && !net->connect()) {
        sandbox.signalGroup(SIGKILL);
        sandbox.wait();
        return CommandResult{
            1, "The sandbox’s network couldn’t be set up, so the command didn’t run.", false};
    }
    std::atomic<bool> timedOut = false;
    std::jthread timer([&](std::stop_token cancelled) {
        if (clock.sleepFor(timeout, cancelled) && sandbox.signalGroup(SIGKILL)) {
            timedOut = true;
        }
    });
    // The limits' watch: on the real clock, whatever clock times the command.
    enum class Crossed { none, processes, memory };
    std::atomic<Crossed> crossed = Crossed::none;
    std::jthread watch([&, pid = sandbox.pid()](std::stop_token done) {
        std::mutex mutex;
        std::condition_variable_any tick;
        std::optional<fs::path> scope;
        while (!done.stop_requested()) {
            Crossed seen = Crossed::none;
            if (scoped) {
                scope = scope ? scope : sandboxScope(pid);
                if (scope && sandboxEvents(*scope / "pids.events", "max") > 0) {
                    seen = Crossed::processes;
                } else if (scope && sandboxEvents(*scope / "memory.events", "oom_kill") > 0) {
                    seen = Crossed::memory;
                }
            } else if (sandboxTaskCount(pid) > processLimit + 1) {  // bubblewrap's own counted
                seen = Crossed::processes;
            }
            if (seen != Crossed::none) {
                crossed = seen;
                sandbox.signalGroup(SIGKILL);
                return;
            }
            std::unique_lock lock(mutex);
            tick.wait_for(lock, done, kSandboxWatchEvery, [] { return false; });
        }
    });
    std::stop_callback onStop(stop, [&] { sandbox.signalGroup(SIGKILL); });
    const ProcessExit end = sandbox.wait();
    timer.request_stop();
    timer.join();
    watch.request_stop();
    watch.join();
    net.reset();

    std::string text = output.text(outputLimit);
    const char* stopped = nullptr;
    if (crossed == Crossed::processes) {
        stopped = processesStopped;
    } else if (crossed == Crossed::memory ||
               (!timedOut && end.shellStatus() != 0 && sandboxOutOfMemory(text))) {
        stopped = memoryStopped;
    }
    if (stopped != nullptr) {
        if (!text.empty() && text.back() != '\n') {
            text += '\n';
        }
        text += stopped;
    }
    return CommandResult{end.shellStatus(), std::move(text), timedOut.load()};
}

}  // namespace tovin
