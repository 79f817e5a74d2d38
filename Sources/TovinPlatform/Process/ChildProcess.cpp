#include "TovinPlatform/Process/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Files/ProblemLog.h"
#include "TovinPlatform/Process/Pidfd.h"

extern char** environ;

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace tovin {
namespace {

std::error_code lastErrno() {
    return {errno, std::system_category()};
}

void ignoreBrokenPipes() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Reaps the child behind `pidfd` when it has ended (or, with `block`, once it has). A child that
// is no longer ours to reap (something else reaped it) reads as having exited with status -1, so
// that nobody waits for it for ever.
std::optional<ProcessExit> reapPidfd(int pidfd, bool block) {
    siginfo_t info{};
    int result;
    do {
        result = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
                          WEXITED | (block ? 0 : WNOHANG));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        return ProcessExit::exited(-1);
    }
    if (info.si_pid == 0) {
        return std::nullopt;
    }
    if (info.si_code == CLD_EXITED) {
        return ProcessExit::exited(info.si_status);
    }
    return ProcessExit::signalled(info.si_status);
}

void wakeEventFd(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &one, sizeof one);
}

UniqueFd makeEventFd() {
    UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd) {
        throw ProcessError("Couldn’t make an event descriptor", lastErrno());
    }
    return fd;
}

// Joins a thread, unless it is the calling one (a handler or end callback that drops the last
// handle), which can only let itself go.
void finishThread(std::thread& thread) {
    if (!thread.joinable()) {
        return;
    }
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

// Keeps released children until they end, then reaps them, so none is left a zombie. One thread
// for the whole app, started on first use; it lives as long as the app.
class ProcessReaper {
  public:
    static ProcessReaper& shared() {
        static ProcessReaper* reaper = new ProcessReaper();  // never destroyed: its thread runs on
        return *reaper;
    }

    void adopt(UniqueFd pidfd) {
        std::lock_guard lock(mutex_);
        arrivals_.push_back(std::move(pidfd));
        if (!started_) {
            started_ = true;
            std::thread([this] { run(); }).detach();
        }
        wakeEventFd(wake_.get());
    }

  private:
    ProcessReaper() : wake_(makeEventFd()) {}

    void run() {
        std::vector<UniqueFd> children;
        std::vector<pollfd> polled;
        while (true) {
            {
                std::lock_guard lock(mutex_);
                for (auto& fd : arrivals_) {
                    children.push_back(std::move(fd));
                }
                arrivals_.clear();
            }
            // Reap first: a child may have ended before it was handed over.
            std::erase_if(children, [](const UniqueFd& fd) {
                return reapPidfd(fd.get(), false).has_value();
            });
            polled.assign(1, pollfd{wake_.get(), POLLIN, 0});
            for (const auto& fd : children) {
                polled.push_back(pollfd{fd.get(), POLLIN, 0});
            }
            if (::poll(polled.data(), polled.size(), -1) > 0 && (polled[0].revents & POLLIN)) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t ignored = ::read(wake_.get(), &count, sizeof count);
            }
        }
    }

    std::mutex mutex_;
    std::vector<UniqueFd> arrivals_;
    bool started_ = false;
    UniqueFd wake_;
};

// The "NAME=value" entries and the pointer array execve wants, kept alive together.
struct EnvironmentBlock {
    std::vector<std::string> entries;
    std::vector<char*> pointers;

    char** data() {
        pointers.clear();
        for (auto& entry : entries) {
            pointers.push_back(entry.data());
        }
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

class SpawnActions {
  public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
  public:
    SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

void checkSpawnCall(int result, const std::string& what) {
    if (result != 0) {
        throw ProcessError(what, std::error_code(result, std::system_category()));
    }
}

}  // namespace

// ---- UniqueFd ----------------------------------------------------------------------------------

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

void writeAll(int fd, std::string_view bytes) {
    ignoreBrokenPipes();
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ProcessError("Couldn’t write to the program", lastErrno());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::pair<UniqueFd, UniqueFd> makePipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw ProcessError("Couldn’t make a pipe", lastErrno());
    }
    return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

ChildProcess::Environment currentEnvironment() {
    ChildProcess::Environment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals != std::string_view::npos && equals > 0) {
            environment.emplace(std::string(text.substr(0, equals)),
                                std::string(text.substr(equals + 1)));
        }
    }
    return environment;
}

// ---- Streams -----------------------------------------------------------------------------------

ChildProcess::Stream ChildProcess::Stream::file(std::filesystem::path path) {
    Stream stream(Kind::file);
    stream.path_ = std::move(path);
    return stream;
}

ChildProcess::Stream ChildProcess::Stream::read(OutputHandler handler) {
    Stream stream(Kind::handler);
    stream.handler_ = std::move(handler);
    return stream;
}

// ---- State -------------------------------------------------------------------------------------

struct ChildProcess::State {
    std::mutex mutex;
    std::condition_variable_any changed;  // `exit` set, a reader finished, or released
    pid_t pid = -1;
    std::string program;  // the executable's file name
    UniqueFd pidfd;
    std::optional<ProcessExit> exit;
    bool released = false;
    int readersLeft = 0;

    UniqueFd input;
    UniqueFd output;
    UniqueFd error;

    UniqueFd stopReaders;  // an eventfd, readable once the readers must give up
    std::vector<std::thread> readers;
    std::thread watcher;
    std::stop_source watcherStop;

    // Call with `mutex` held.
    bool reapIfEnded() {
        if (exit) {
            return true;
        }
        if (auto end = reapPidfd(pidfd.get(), false)) {
            exit = *end;
            logIfCrashed();
            changed.notify_all();
            return true;
        }
        return false;
    }

    // A program that ended on a fault of its own goes to the problem log, by its file name only.
    void logIfCrashed() const {
        if (exit->kind != ProcessExit::Kind::signalled) {
            return;
        }
        switch (exit->value) {
            case SIGSEGV:
            case SIGABRT:
            case SIGBUS:
            case SIGFPE:
            case SIGILL:
            case SIGTRAP:
            case SIGSYS: {
                const char* name = ::sigabbrev_np(exit->value);
                ProblemLog::write(program + " (process " + std::to_string(pid) + ") crashed: SIG" +
                                  (name != nullptr ? name : std::to_string(exit->value)));
                break;
            }
            default:
                break;  // ended by a signal sent to it: stopped, not crashed
        }
    }

    void readStream(int fd, const OutputHandler& handler) {
        std::vector<char> buffer(64 * 1024);
        pollfd polled[2] = {{fd, POLLIN, 0}, {stopReaders.get(), POLLIN, 0}};
        while (true) {
            if (::poll(polled, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (polled[1].revents & POLLIN) {
                break;
            }
            const ssize_t count = ::read(fd, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            try {
                handler(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
            } catch (...) {
                // A failing handler must not stop the draining, or the child would block.
            }
        }
        std::lock_guard lock(mutex);
        --readersLeft;
        changed.notify_all();
    }

    std::optional<ProcessExit> waitFor(
        std::optional<std::chrono::steady_clock::time_point> deadline, std::stop_token stop) {
        UniqueFd wake = makeEventFd();
        std::stop_callback onStop(stop, [&] { wakeEventFd(wake.get()); });
        while (true) {
            {
                std::lock_guard lock(mutex);
                if (released) {
                    throw std::logic_error("ChildProcess: waiting on a released child");
                }
                if (reapIfEnded()) {
                    break;
                }
            }
            throwIfStopped(stop);
            int timeout = -1;
            if (deadline) {
                const auto left = *deadline - std::chrono::steady_clock::now();
                if (left <= std::chrono::steady_clock::duration::zero()) {
                    return std::nullopt;
                }
                timeout = static_cast<int>(std::min<std::int64_t>(
                    std::chrono::ceil<std::chrono::milliseconds>(left).count(), 1'000'000));
            }
            pollfd polled[2] = {{pidfd.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            ::poll(polled, 2, timeout);
        }
        std::unique_lock lock(mutex);
        const auto drained = [&] { return readersLeft == 0 || released; };
        if (deadline) {
            if (!changed.wait_until(lock, stop, *deadline, drained)) {
                throwIfStopped(stop);
                return std::nullopt;
            }
        } else if (!changed.wait(lock, stop, drained)) {
            throw Cancelled();
        }
        return exit;
    }

    void finishReaders() {
        if (stopReaders) {
            wakeEventFd(stopReaders.get());
        }
        for (auto& reader : readers) {
            finishThread(reader);
        }
        readers.clear();
    }

    void finishWatcher() {
        watcherStop.request_stop();
        finishThread(watcher);
    }
};

// ---- ChildProcess ------------------------------------------------------------------------------

ChildProcess::ChildProcess(Options options) : state_(std::make_shared<State>()) {
    ignoreBrokenPipes();
    if (options.input.kind() == Stream::Kind::handler) {
        throw std::invalid_argument("ChildProcess: standard input cannot be read into a handler");
    }

    SpawnActions actions;
    UniqueFd childEnds[3];
    UniqueFd handlerEnds[3];
    const auto plan = [&](const Stream& stream, int target) {
        const bool reading = target == STDIN_FILENO;
        switch (stream.kind()) {
            case Stream::Kind::inherit:
                return;
            case Stream::Kind::null:
                checkSpawnCall(
                    ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null",
                                                       reading ? O_RDONLY : O_WRONLY, 0),
                    "Couldn’t prepare the null device");
                return;
            case Stream::Kind::file:
                checkSpawnCall(::posix_spawn_file_actions_addopen(
                                   actions.get(), target, stream.path().c_str(),
                                   reading ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0600),
                               "Couldn’t prepare " + stream.path().string());
                return;
            case Stream::Kind::pipe:
            case Stream::Kind::handler: {
                auto [readEnd, writeEnd] = makePipe();
                UniqueFd& ours = reading ? writeEnd : readEnd;
                childEnds[target] = std::move(reading ? readEnd : writeEnd);
                checkSpawnCall(::posix_spawn_file_actions_adddup2(actions.get(),
                                                                  childEnds[target].get(), target),
                               "Couldn’t prepare a pipe");
                if (stream.kind() == Stream::Kind::handler) {
                    handlerEnds[target] = std::move(ours);
                } else if (target == STDIN_FILENO) {
                    state_->input = std::move(ours);
                } else if (target == STDOUT_FILENO) {
                    state_->output = std::move(ours);
                } else {
                    state_->error = std::move(ours);
                }
                return;
            }
        }
    };
    plan(options.input, STDIN_FILENO);
    plan(options.output, STDOUT_FILENO);
    if (options.errorToOutput) {
        checkSpawnCall(
            ::posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO),
            "Couldn’t join the output streams");
    } else {
        plan(options.error, STDERR_FILENO);
    }
    if (options.workingDirectory) {
        checkSpawnCall(::posix_spawn_file_actions_addchdir_np(actions.get(),
                                                              options.workingDirectory->c_str()),
                       "Couldn’t prepare the working folder");
    }
    // The given descriptors go to their numbers from copies above every number asked for, so
    // that no placing overwrites a descriptor another one still comes from.
    int firstClosed = STDERR_FILENO + 1;
    for (const auto& [target, source] : options.descriptors) {
        if (target <= STDERR_FILENO || source < 0) {
            throw std::invalid_argument("ChildProcess: a descriptor above 2 from a valid one");
        }
        firstClosed = std::max(firstClosed, target + 1);
    }
    std::vector<UniqueFd> placed;
    for (const auto& [target, source] : options.descriptors) {
        UniqueFd copy(::fcntl(source, F_DUPFD_CLOEXEC, firstClosed));
        if (!copy) {
            throw ProcessError("Couldn’t pass a descriptor on", lastErrno());
        }
        checkSpawnCall(::posix_spawn_file_actions_adddup2(actions.get(), copy.get(), target),
                       "Couldn’t prepare a descriptor");
        placed.push_back(std::move(copy));
    }
    // Descriptors that some library opened without close-on-exec must not leak into the child.
    checkSpawnCall(::posix_spawn_file_actions_addclosefrom_np(actions.get(), firstClosed),
                   "Couldn’t prepare the descriptors");

    SpawnAttributes attributes;
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.newSession) {
        flags |= POSIX_SPAWN_SETSID;
    }
    ::posix_spawnattr_setsigmask(attributes.get(), &none);
    ::posix_spawnattr_setsigdefault(attributes.get(), &all);
    ::posix_spawnattr_setflags(attributes.get(), flags);

    std::vector<std::string> argumentTexts;
    argumentTexts.push_back(options.executable.string());
    argumentTexts.insert(argumentTexts.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argumentTexts) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    EnvironmentBlock block;
    char** envp = environ;
    if (options.environmentMode != EnvironmentMode::inherit) {
        Environment environment;
        if (options.environmentMode == EnvironmentMode::merged) {
            environment = currentEnvironment();
        }
        for (const auto& [name, value] : options.environment) {
            environment[name] = value;
        }
        for (const auto& [name, value] : environment) {
            block.entries.push_back(name + "=" + value);
        }
        envp = block.data();
    }

    const std::string program = options.executable.string();
    pid_t pid = -1;
    const bool search = program.find('/') == std::string::npos;
    const int result = search ? ::posix_spawnp(&pid, program.c_str(), actions.get(),
                                               attributes.get(), argv.data(), envp)
                              : ::posix_spawn(&pid, program.c_str(), actions.get(),
                                              attributes.get(), argv.data(), envp);
    if (result != 0) {
        throw ProcessError("Couldn’t start " + program,
                           std::error_code(result, std::system_category()));
    }
    state_->pid = pid;
    state_->program = options.executable.filename().string();
    state_->pidfd = openPidfd(pid);
    if (!state_->pidfd) {
        const std::error_code reason = lastErrno();
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw ProcessError("Couldn’t watch " + program, reason);
    }

    const Stream* handlerStreams[3] = {nullptr, &options.output, &options.error};
    for (int target : {STDOUT_FILENO, STDERR_FILENO}) {
        if (!handlerEnds[target]) {
            continue;
        }
        if (!state_->stopReaders) {
            state_->stopReaders = makeEventFd();
        }
        ++state_->readersLeft;
        state_->readers.emplace_back([state = state_.get(), fd = std::move(handlerEnds[target]),
                                      handler = handlerStreams[target]->handler()]() {
            state->readStream(fd.get(), handler);
        });
    }
    if (options.onExit) {
        state_->watcher = std::thread([state = state_, onExit = std::move(options.onExit),
                                       stop = state_->watcherStop.get_token()] {
            std::optional<ProcessExit> end;
            try {
                end = state->waitFor(std::nullopt, stop);
            } catch (...) {
                return;  // stopped or released: the owner no longer wants to hear
            }
            if (end) {
                onExit(*end);
            }
        });
    }
}

ChildProcess::~ChildProcess() {
    if (!state_) {
        return;
    }
    state_->finishWatcher();
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->released && !state_->exit) {
            signalThroughPidfd(state_->pidfd.get(), SIGKILL);
            state_->exit = reapPidfd(state_->pidfd.get(), true);
        }
    }
    state_->finishReaders();
}

pid_t ChildProcess::pid() const {
    return state_->pid;
}

UniqueFd ChildProcess::takeInput() {
    std::lock_guard lock(state_->mutex);
    return std::move(state_->input);
}

UniqueFd ChildProcess::takeOutput() {
    std::lock_guard lock(state_->mutex);
    return std::move(state_->output);
}

UniqueFd ChildProcess::takeError() {
    std::lock_guard lock(state_->mutex);
    return std::move(state_->error);
}

bool ChildProcess::running() {
    std::lock_guard lock(state_->mutex);
    return !state_->released && !state_->reapIfEnded();
}

bool ChildProcess::signal(int signal) {
    std::lock_guard lock(state_->mutex);
    if (state_->released || state_->exit) {
        return false;
    }
    return signalThroughPidfd(state_->pidfd.get(), signal);
}

bool ChildProcess::signalGroup(int signal) {
    // Under the lock the child is not reaped, so its id (and the group named after it) is still
    // ours and cannot have been handed to another process.
    std::lock_guard lock(state_->mutex);
    if (state_->released || state_->exit) {
        return false;
    }
    return ::kill(-state_->pid, signal) == 0;
}

ProcessExit ChildProcess::wait(std::stop_token stop) {
    return *state_->waitFor(std::nullopt, std::move(stop));
}

std::optional<ProcessExit> ChildProcess::waitUntil(std::chrono::steady_clock::time_point deadline,
                                                   std::stop_token stop) {
    return state_->waitFor(deadline, std::move(stop));
}

void ChildProcess::release() {
    state_->finishWatcher();
    {
        std::lock_guard lock(state_->mutex);
        if (state_->released) {
            return;
        }
        state_->released = true;
        state_->changed.notify_all();
        if (!state_->reapIfEnded()) {
            UniqueFd handed(::fcntl(state_->pidfd.get(), F_DUPFD_CLOEXEC, 0));
            if (handed) {
                ProcessReaper::shared().adopt(std::move(handed));
            }
        }
    }
    state_->finishReaders();
}

}  // namespace tovin
