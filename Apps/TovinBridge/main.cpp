// tovin-bridge: a small program of its own, linked with nothing but the C and C++ runtime.
//
// Host mode (any command line but "--watch ..."): the browser starts the program as the
// native-messaging host of the Tovin extension. Frames from the browser on standard input go to
// the app's connection on a Unix-domain socket as lines; lines from the app go back to the
// browser as frames. The relay never reads or changes the messages. It serves one client: while
// the app is connected, any other program that connects is refused, never put in its place.
//
// Watch mode ("--watch <pid> -- <program> [arguments]"): the app starts a program through the
// bridge so that the program ends with the app, however the app ends.
//
// The program writes nothing but its usage line and reports through exit statuses only.

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Debian 12's header declares the pidfd calls without C++ linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "BridgeStreams.h"

extern char** environ;

namespace {

// ---------------------------------------------------------------------------------------------
// Plain descriptor I/O

bool writeWhole(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// MSG_NOSIGNAL: an app that has gone makes the write fail instead of killing the relay. The
// socket's send time-out turns an app that stops reading into a failed write too (EAGAIN), so it
// cannot hold the browser's side of the relay for ever.
bool sendWhole(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Host mode

constexpr std::size_t kBridgeReadChunk = 65536;
constexpr std::size_t kBridgePathCapacity =
    104;  // the path field of the address, zero byte included
constexpr int kBridgeBacklog = 4;
constexpr time_t kBridgeSendTimeoutSeconds = 5;

struct RelayState {
    std::string socketPath;

    // Guards the socket file: setting it up and removing it at the end. The thread that ends the
    // program takes it and never gives it back, so no socket is bound after the decision to end.
    std::mutex socketMutex;
    bool bound = false;
    dev_t boundDevice = 0;
    ino_t boundInode = 0;

    // Guards `client` and every write to it. The descriptor is closed only by its own serve
    // thread; everyone else shuts it down, so a descriptor number is never closed twice or closed
    // while a newer connection has taken it.
    std::mutex clientMutex;
    int client = -1;

    // Keeps the two writes of one frame to the browser together.
    std::mutex outputMutex;
};

// Never destroyed: the program ends with _exit while its threads still run.
RelayState& relay() {
    static RelayState* const state = new RelayState;
    return *state;
}

// Only while the file is still the socket this program bound: when the browser has started a
// second bridge since (the extension reconnected, another profile), that one replaced our file
// with its own live socket, which must stay.
void removeOwnSocketFile(RelayState& state) {
    struct stat now {};
    if (state.bound && ::lstat(state.socketPath.c_str(), &now) == 0 &&
        now.st_dev == state.boundDevice && now.st_ino == state.boundInode) {
        ::unlink(state.socketPath.c_str());
    }
}

[[noreturn]] void endRelay(int status) {
    RelayState& state = relay();
    state.socketMutex.lock();
    removeOwnSocketFile(state);
    ::_exit(status);
}

std::string joinPath(std::string base, std::string_view child) {
    if (base.empty() || base.back() != '/') {
        base += '/';
    }
    base += child;
    return base;
}

const char* absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : nullptr;
}

// The app's own rule for its data folder: $XDG_DATA_HOME/Tovin when that is absolute, else
// ~/.local/share/Tovin; HOME when absolute, else the account's home.
std::optional<std::string> defaultSocketPath() {
    std::string home;
    if (const char* variable = absoluteVariable("HOME")) {
        home = variable;
    } else {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
            found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
            return std::nullopt;
        }
        home = found->pw_dir;
    }
    const char* data = absoluteVariable("XDG_DATA_HOME");
    const std::string base = data != nullptr ? std::string(data) : joinPath(home, ".local/share");
    return joinPath(joinPath(base, "Tovin"), "chrome.sock");
}

void toChrome(std::string_view message) {
    RelayState& state = relay();
    const auto length = static_cast<std::uint32_t>(message.size());
    std::lock_guard lock(state.outputMutex);
    // A browser that has gone closes our input too, and the input side ends the program.
    if (writeWhole(STDOUT_FILENO, reinterpret_cast<const char*>(&length), sizeof length)) {
        writeWhole(STDOUT_FILENO, message.data(), message.size());
    }
}

void dropClientLocked(RelayState& state) {
    ::shutdown(state.client, SHUT_RDWR);
    state.client = -1;
}

// App to browser: one thread per accepted connection, until the connection ends.
void serveClient(int fd) {
    std::vector<char> buffer(kBridgeReadChunk);
    bridge::LineSplitter lines;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), toChrome);
    }
    RelayState& state = relay();
    {
        std::lock_guard lock(state.clientMutex);
        if (state.client == fd) {
            state.client = -1;
        }
    }
    ::close(fd);
}

// Browser to app: reads frames from standard input until it ends, or until a frame is too long.
void readFromChrome() {
    RelayState& state = relay();
    std::vector<char> buffer(kBridgeReadChunk);
    bridge::FrameSplitter frames;
    const auto toApp = [&](std::string_view frame) {
        std::string line;
        line.reserve(frame.size() + 1);
        line.assign(frame);
        line += '\n';
        std::lock_guard lock(state.clientMutex);
        // Nothing is kept for a later client: with none connected the message is dropped.
        if (state.client >= 0 && !sendWhole(state.client, line.data(), line.size())) {
            dropClientLocked(state);
        }
    };
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 ||
            !frames.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), toApp)) {
            endRelay(0);
        }
    }
}

bool peerIsThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == ::getuid();
}

// Makes `folder` and any folder above it that is missing, each the user's alone (0700).
void makeFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return;  // the bind below reports it
        }
        if (slash == std::string::npos) {
            return;
        }
    }
}

// Whether the peer of the connection `fd` has closed it or shut down its sending side.
bool hasHungUp(int fd) {
    pollfd polled{fd, POLLRDHUP, 0};
    return ::poll(&polled, 1, 0) == 1 && (polled.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Sets up the listening socket; exits with 1 when that fails.
int listenOnSocket(RelayState& state) {
    std::lock_guard lock(state.socketMutex);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        ::_exit(1);
    }
    // A socket left by an earlier run, or by another running bridge, gives way.
    ::unlink(state.socketPath.c_str());

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (state.socketPath.size() >= kBridgePathCapacity ||
        state.socketPath.size() >= sizeof address.sun_path) {
        ::_exit(1);
    }
    std::memcpy(address.sun_path, state.socketPath.data(), state.socketPath.size());
    ::umask(077);  // the socket file is the user's alone
    // The browser may start the bridge before the app ever ran and made its data folder.
    if (const std::size_t slash = state.socketPath.rfind('/');
        slash != std::string::npos && slash > 0) {
        makeFolders(state.socketPath.substr(0, slash));
    }
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::_exit(1);
    }
    struct stat made {};
    if (::lstat(state.socketPath.c_str(), &made) == 0) {
        state.bound = true;
        state.boundDevice = made.st_dev;
        state.boundInode = made.st_ino;
    }
    if (::listen(listener, kBridgeBacklog) != 0) {
        removeOwnSocketFile(state);
        ::_exit(1);
    }
    return listener;
}

[[noreturn]] void hostMode() {
    // A write to a browser that has gone fails instead of ending the program by signal.
    ::signal(SIGPIPE, SIG_IGN);

    RelayState& state = relay();
    if (const char* configured = std::getenv("TOVIN_BRIDGE_SOCKET")) {
        state.socketPath = configured;
    } else if (auto fallback = defaultSocketPath()) {
        state.socketPath = std::move(*fallback);
    } else {
        ::_exit(1);
    }

    // The browser's side runs from the start: messages before any client are dropped.
    try {
        std::thread(readFromChrome).detach();
    } catch (const std::system_error&) {
        ::_exit(1);
    }

    const int listener = listenOnSocket(state);
    // Kept in reserve for the moment the descriptors run out: a connection that cannot be taken
    // stays pending and would fail every accept at once, round and round.
    int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (;;) {
        if (spare < 0) {
            spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if ((error == EMFILE || error == ENFILE) && spare >= 0) {
                // Take the pending connection with the spare descriptor and close it, so that
                // its client learns at once and the queue empties.
                ::close(spare);
                const int shed = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (shed >= 0) {
                    ::close(shed);
                }
                spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            }
            if (error != EINTR && error != ECONNABORTED) {
                ::usleep(100'000);  // a lasting failure is tried again ten times a second
            }
            continue;
        }
        // The socket reaches the person's signed-in browser: only this user's programs may use it.
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        const timeval sendTimeout{kBridgeSendTimeoutSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        {
            std::lock_guard lock(state.clientMutex);
            if (state.client >= 0 && !hasHungUp(state.client)) {
                // Whoever else reaches the socket must not take the browser's messages over
                // from the app.
                ::close(fd);
                continue;
            }
            // A client that has closed its end is gone, even while its serve thread has yet to
            // read the end: the app checks the link and connects again straight after, and
            // must not be refused for its own last connection. That thread still closes the
            // old descriptor, so the new one cannot have its number.
            state.client = fd;
        }
        try {
            std::thread(serveClient, fd).detach();
        } catch (const std::system_error&) {
            std::lock_guard lock(state.clientMutex);
            if (state.client == fd) {
                state.client = -1;
            }
            ::close(fd);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Watch mode

constexpr char kWatchUsage[] = "usage: tovin-bridge --watch <pid> -- <program> [arguments]\n";
constexpr int kWatchGraceMilliseconds = 10'000;

[[noreturn]] void watchUsageFault() {
    writeWhole(STDERR_FILENO, kWatchUsage, sizeof kWatchUsage - 1);
    ::_exit(2);
}

// A decimal 32-bit integer with an optional sign. Ids of 0 or below name no single process
// (signals to them reach whole groups), so they are refused like any other fault.
std::optional<pid_t> parseWatchedId(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value <= 0) {
        return std::nullopt;
    }
    return static_cast<pid_t>(value);
}

std::int64_t monotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Stops the program's whole group: SIGTERM, then SIGKILL when it has not ended within the grace
// period. Ends the watcher with 0 when the program ended in time; returns after the kill, and the
// caller collects the program's status.
void stopProgram(pid_t program, int programExit) {
    ::kill(-program, SIGTERM);
    const std::int64_t deadline = monotonicMilliseconds() + kWatchGraceMilliseconds;
    for (;;) {
        int status = 0;
        if (::waitpid(program, &status, WNOHANG) == program) {
            ::kill(-program, SIGKILL);  // whatever it left behind in its group
            ::_exit(0);
        }
        const std::int64_t remaining = deadline - monotonicMilliseconds();
        if (remaining <= 0) {
            break;
        }
        // Woken by the program's end; without its pidfd, look again every 100 ms.
        pollfd exit{programExit, POLLIN, 0};
        ::poll(&exit, 1, programExit >= 0 ? static_cast<int>(remaining) : 100);
    }
    ::kill(-program, SIGKILL);
}

[[noreturn]] void watchMode(int count, char** arguments) {
    if (count < 4) {
        watchUsageFault();
    }
    const std::optional<pid_t> watched = parseWatchedId(arguments[1]);
    if (!watched || std::strcmp(arguments[2], "--") != 0) {
        watchUsageFault();
    }

    // Blocked before the spawn: a SIGTERM or SIGINT from now on waits for the loop below instead
    // of ending the watcher and leaving the program running on its own. The program starts with
    // the mask the watcher had.
    sigset_t handled;
    ::sigemptyset(&handled);
    ::sigaddset(&handled, SIGTERM);
    ::sigaddset(&handled, SIGINT);
    sigset_t original;
    ::sigprocmask(SIG_BLOCK, &handled, &original);

    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setsigmask(&attributes, &original);
    pid_t program = 0;
    // The program's path is used as it is, never searched for; it inherits the standard streams,
    // other open descriptors, the environment and the working folder.
    const int spawned =
        ::posix_spawn(&program, arguments[3], nullptr, &attributes, arguments + 3, environ);
    ::posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        ::_exit(127);
    }

    const int signals = ::signalfd(-1, &handled, SFD_CLOEXEC);
    // A pidfd of our own child works even when it has already ended: it is not reaped yet.
    const int programExit = ::pidfd_open(program, 0);
    const int watchedExit = ::pidfd_open(*watched, 0);
    if (signals < 0 || programExit < 0 || watchedExit < 0) {
        // The watched process is gone (or the program can't be watched): stop it now.
        stopProgram(program, programExit);
    } else {
        pollfd events[3] = {
            {programExit, POLLIN, 0},
            {signals, POLLIN, 0},
            {watchedExit, POLLIN, 0},
        };
        for (;;) {
            if (::poll(events, 3, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (events[0].revents != 0) {
                break;
            }
            if (events[1].revents != 0 || events[2].revents != 0) {
                if (events[1].revents != 0) {
                    signalfd_siginfo info{};
                    [[maybe_unused]] const ssize_t taken = ::read(signals, &info, sizeof info);
                }
                stopProgram(program, programExit);
                // Killed: only its end is left to wait for.
                events[1].fd = -1;
                events[2].fd = -1;
            }
        }
    }

    int status = 0;
    while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    ::kill(-program, SIGKILL);
    ::_exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--watch") == 0) {
        watchMode(argc - 1, argv + 1);
    }
    hostMode();
}
