// tovin-bridge: a small program of its own, linked with nothing but the C and C++ runtime.
//
// Host mode (any command line but "--watch ..."): the browser starts the program as the
// native-messaging host of the Tovin extension. Frames from the browser on standard input go to
// the app's connection on a Unix-domain socket as lines; lines from the app go back to the
// browser as frames. The relay never reads or changes the messages. It serves the Tovin app and
// nothing else: a client must be the `tovin` program this bridge was installed or built with (its
// executable, by the connection's peer credentials) and present the key that app wrote for its
// launch, as its first line; any other program is refused, with a line in the bridge's log, and
// never reaches the browser. The app keeps itself closed to the account's other programs (not
// dumpable) and opens to this check alone: it connects open, and closes again when the bridge
// answers its key with {"bridge":"checked"}, the first line it is sent. A new connection of the
// app replaces its old one; the extension is told when the app's connection begins
// ({"bridge":"client"}) and ends ({"bridge":"gone"}).
//
// Watch mode ("--watch <pid> -- <program> [arguments]"): the app starts a program through the
// bridge so that the program ends with the app, however the app ends.
//
// The program writes nothing but its usage line and, in host mode, its log of refused clients
// ($XDG_STATE_HOME/Tovin/bridge.log); it reports through exit statuses only.

#include <dirent.h>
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

#include <algorithm>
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
#include "LoaderVariables.h"
#include "TovinComputer/Browser/MappedCode.h"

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

    // Who may be the client: the real paths the app's program may have, where its launch key is,
    // and where refusals are written. Set before the first connection is taken.
    std::vector<std::string> appPrograms;
    std::vector<std::string> keyPaths;
    std::string logPath;
    std::mutex logMutex;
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

// HOME when absolute, else the account's home.
std::optional<std::string> homeFolder() {
    if (const char* variable = absoluteVariable("HOME")) {
        return variable;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return std::nullopt;
    }
    return found->pw_dir;
}

// The app's own rule for its folders: $<variable>/Tovin when that is absolute, else
// ~/<fallback>/Tovin.
std::optional<std::string> appFolder(const char* variable, std::string_view fallback) {
    if (const char* base = absoluteVariable(variable)) {
        return joinPath(base, "Tovin");
    }
    const std::optional<std::string> home = homeFolder();
    if (!home) {
        return std::nullopt;
    }
    return joinPath(joinPath(*home, fallback), "Tovin");
}

// The app's data folder's "chrome.sock".
std::optional<std::string> defaultSocketPath() {
    const std::optional<std::string> data = appFolder("XDG_DATA_HOME", ".local/share");
    return data ? std::optional(joinPath(*data, "chrome.sock")) : std::nullopt;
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

void makeFolders(const std::string& folder);

// ---------------------------------------------------------------------------------------------
// The app's proof

constexpr std::size_t kBridgeKeyDigits = 64;
constexpr std::size_t kBridgeFirstLineLimit = 256;
constexpr time_t kBridgeFirstLineSeconds = 5;
constexpr off_t kBridgeLogLimit = 256 * 1024;

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::optional<std::string> realPathOf(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return std::nullopt;
    }
    std::string out = resolved;
    std::free(resolved);
    return out;
}

// The program a process runs, as the kernel names it; a program replaced on disk since it started
// (an app rebuilt while it runs) keeps the path it had.
std::string executableOf(pid_t pid) {
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) {
        return {};
    }
    std::string path(target, static_cast<std::size_t>(length));
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted)) {
        path.resize(path.size() - deleted.size());
    }
    return path;
}

// Whether `pid` runs and keeps what it runs from this program: a process that is not dumpable
// shows its program, environment and mapped files to root alone.
bool closedToChecks(pid_t pid) {
    char target[16];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    return ::readlink(link.c_str(), target, sizeof target) < 0 && errno == EACCES;
}

// The process's program for the log; the name it gave itself where it keeps its program from us.
std::string nameOf(pid_t pid) {
    if (std::string program = executableOf(pid); !program.empty()) {
        return program;
    }
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "ended";
    }
    char name[64];
    const ssize_t got = ::read(fd, name, sizeof name);
    ::close(fd);
    if (got <= 0) {
        return "ended";
    }
    std::string text(name, static_cast<std::size_t>(got));
    if (text.ends_with('\n')) {
        text.pop_back();
    }
    return "named " + text;
}

// The app this bridge serves: the `tovin` program of the same install or build, "bin/tovin" for
// an installed "libexec/tovin/tovin-bridge", else the one beside the bridge.
std::vector<std::string> appPrograms() {
    std::vector<std::string> programs;
    const std::optional<std::string> self = realPathOf("/proc/self/exe");
    if (!self) {
        return programs;
    }
    const std::string folder = folderOf(*self);
    for (const std::string& candidate :
         {joinPath(folder, "tovin"), joinPath(folder, "../../bin/tovin")}) {
        if (std::optional<std::string> program = realPathOf(candidate)) {
            programs.push_back(std::move(*program));
        }
    }
    return programs;
}

// Where the app writes its launch key: its runtime folder ($XDG_RUNTIME_DIR/tovin), or without
// one the socket's folder. The browser may have been started with a runtime folder the app was
// not, or the other way round: both places are looked in.
std::vector<std::string> keyPathsFor(const std::string& socketPath) {
    std::vector<std::string> paths;
    if (const char* runtime = absoluteVariable("XDG_RUNTIME_DIR")) {
        paths.push_back(joinPath(joinPath(runtime, "tovin"), "chrome.key"));
    }
    paths.push_back(joinPath(folderOf(socketPath), "chrome.key"));
    return paths;
}

// The launch key: a file of this user's alone, its 64 hexadecimal digits. Read at each
// connection, so a bridge outlives app launches.
std::optional<std::string> launchKey(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    char text[kBridgeKeyDigits + 2];
    const bool owned = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                       info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
    const ssize_t got = owned ? ::read(fd, text, sizeof text) : -1;
    ::close(fd);
    if (got < static_cast<ssize_t>(kBridgeKeyDigits)) {
        return std::nullopt;
    }
    std::string key(text, kBridgeKeyDigits);
    for (const char c : key) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return std::nullopt;
        }
    }
    return key;
}

// Compares in a time that does not depend on where two texts of the same length first differ.
bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return differ == 0;
}

// One line in the bridge's log, with the time; the log is kept to about 256 KiB, the older half
// in "bridge.log.1".
void logLine(const std::string& text) {
    RelayState& state = relay();
    if (state.logPath.empty()) {
        return;
    }
    std::lock_guard lock(state.logMutex);
    makeFolders(folderOf(state.logPath));
    struct stat info {};
    if (::stat(state.logPath.c_str(), &info) == 0 && info.st_size > kBridgeLogLimit) {
        ::rename(state.logPath.c_str(), (state.logPath + ".1").c_str());
    }
    const int fd =
        ::open(state.logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    char when[32] = {};
    const time_t now = ::time(nullptr);
    tm utc{};
    ::gmtime_r(&now, &utc);
    ::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    const std::string line = std::string(when) + " " + text + "\n";
    writeWhole(fd, line.data(), line.size());
    ::close(fd);
}

// A /proc file of `pid` read whole, up to `most` bytes; nothing when it can't be read.
std::optional<std::string> procFileOf(pid_t pid, const std::string& name, std::size_t most) {
    const int fd =
        ::open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0 || text.size() >= most) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

// The first file `pid` has mapped to run (its own code, the libraries and plugins it loaded) that
// is neither the app's nor in a folder only root can change; nothing when there is none. What the
// kernel tells of a process, not what the process says of itself.
std::optional<std::string> strangerMapped(pid_t pid, const std::string& program) {
    const std::optional<std::string> maps = procFileOf(pid, "maps", 64 << 20);
    if (!maps) {
        return "its mapped files can't be read";
    }
    std::vector<std::string> checked;
    return bridge::strangerIn(*maps, bridge::appCodeFolder(program), checked);
}

// Why the process `pid` may run code that is not the app's although its program is: started with
// a variable that loads other code; nothing when not. Its start that can't be read is refused too.
std::optional<std::string> startedWithLoaderVariable(pid_t pid) {
    // The environment the process started with (a few hundred KiB at the very most).
    const std::optional<std::string> environment = procFileOf(pid, "environ", 4 << 20);
    if (!environment) {
        return "its environment can't be read";
    }
    for (std::size_t at = 0; at < environment->size();) {
        std::size_t end = environment->find('\0', at);
        if (end == std::string::npos) {
            end = environment->size();
        }
        const std::string_view entry(environment->data() + at, end - at);
        const std::size_t equals = entry.find('=');
        if (equals != std::string_view::npos && equals + 1 < entry.size()) {
            const std::string_view name = entry.substr(0, equals);
            for (const std::string_view variable : bridge::loaderVariables) {
                if (name == variable) {
                    return "started with " + std::string(variable);
                }
            }
        }
        at = end + 1;
    }
    return std::nullopt;
}

// Whether another process traces `pid` (and so can change its memory): each thread has a tracer
// of its own. A thread's status is shown to every program, also of a process that keeps the rest
// of itself from them.
std::optional<std::string> tracedBy(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* list = ::opendir(tasks.c_str());
    if (list == nullptr) {
        return "its threads can't be read";
    }
    std::optional<std::string> traced;
    while (const dirent* entry = ::readdir(list)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        const std::optional<std::string> status =
            procFileOf(pid, std::string("task/") + entry->d_name + "/status", 1 << 16);
        const std::size_t line = status ? status->find("\nTracerPid:") : std::string::npos;
        if (line == std::string::npos) {
            continue;  // the thread ended
        }
        const long tracer = std::strtol(status->c_str() + line + 11, nullptr, 10);
        if (tracer != 0) {
            traced = "traced by process " + std::to_string(tracer);
            break;
        }
    }
    ::closedir(list);
    return traced;
}

// Why the client on `fd`, of process `pid`, is not the app, or nothing when it is. Reads its first
// line, the key, and only then what the process runs: the app opens itself to this check just
// before it sends the key. What came after the key is left in `rest`.
std::optional<std::string> refusalOf(int fd, pid_t pid, std::string& rest) {
    RelayState& state = relay();
    const timeval wait{kBridgeFirstLineSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string line;
    char buffer[kBridgeFirstLineLimit];
    bool whole = false;
    for (;;) {
        const std::size_t end = line.find('\n');
        if (end != std::string::npos) {
            rest = line.substr(end + 1);
            line.resize(end);
            whole = true;
            break;
        }
        if (line.size() >= kBridgeFirstLineLimit) {
            break;
        }
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    const timeval forever{0, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &forever, sizeof forever);

    const std::string program = executableOf(pid);
    if (program.empty() && closedToChecks(pid)) {
        return "it keeps what it runs from the bridge";
    }
    if (program.empty() || std::find(state.appPrograms.begin(), state.appPrograms.end(), program) ==
                               state.appPrograms.end()) {
        return "not the Tovin app";
    }
    std::optional<std::string> other = startedWithLoaderVariable(pid);
    if (!other) {
        other = tracedBy(pid);
    }
    if (other) {
        return "the Tovin app, but " + *other;
    }
    if (std::optional<std::string> stranger = strangerMapped(pid, program)) {
        return "the Tovin app, but it loaded " + *stranger;
    }
    if (!whole) {
        return "no key";
    }
    constexpr std::string_view prefix = "key ";
    if (line.starts_with(prefix)) {
        for (const std::string& path : state.keyPaths) {
            const std::optional<std::string> key = launchKey(path);
            if (key && sameKey(std::string_view(line).substr(prefix.size()), *key)) {
                return std::nullopt;
            }
        }
    }
    return "not this launch's key";
}

// App to browser: one thread per accepted connection, until the connection ends. The client is
// taken only once it proved it is the app.
void serveClient(int fd, pid_t pid) {
    RelayState& state = relay();
    std::string rest;
    if (const std::optional<std::string> refusal = refusalOf(fd, pid, rest)) {
        logLine("refused a client: " + *refusal + " (process " + std::to_string(pid) + ", " +
                nameOf(pid) + ")");
        ::close(fd);
        return;
    }
    // Told before anything of the browser's can reach it: the app keeps itself open to the
    // checks above until it hears this, and closes again at once.
    constexpr std::string_view checked = "{\"bridge\":\"checked\"}\n";
    if (!sendWhole(fd, checked.data(), checked.size())) {
        ::close(fd);
        return;
    }
    {
        std::lock_guard lock(state.clientMutex);
        // The app connected again: its earlier connection is done with.
        if (state.client >= 0) {
            dropClientLocked(state);
        }
        state.client = fd;
        // Told under the lock, so an earlier connection's end can't be heard after this one
        // began (the extension forgets the allowed sites at each).
        toChrome(R"({"bridge":"client"})");
    }
    std::vector<char> buffer(kBridgeReadChunk);
    bridge::LineSplitter lines;
    lines.feed(rest, toChrome);
    const std::string program = executableOf(pid);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        // The app may have loaded another's code, or been traced, since it was taken: what it
        // sends from then on is not the app's. Once it has closed itself to the account's other
        // programs (as the app does after the check at connect), no one else can trace it or
        // change it any more, and what it loads itself it checks itself by the same rule; its
        // tracers are still seen.
        std::optional<std::string> other = tracedBy(pid);
        if (!other && !closedToChecks(pid)) {
            other = startedWithLoaderVariable(pid);
            if (!other) {
                if (const std::optional<std::string> path = strangerMapped(pid, program)) {
                    other = "it loaded " + *path;
                }
            }
        }
        if (other) {
            logLine("dropped the app: " + *other + " (process " + std::to_string(pid) + ")");
            break;
        }
        lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), toChrome);
    }
    {
        std::lock_guard lock(state.clientMutex);
        if (state.client == fd) {
            state.client = -1;
            toChrome(R"({"bridge":"gone"})");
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

// The process that connected on `fd`, when it is one of this user's.
std::optional<pid_t> peerOfThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer ||
        peer.uid != ::getuid()) {
        return std::nullopt;
    }
    return peer.pid;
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
    state.appPrograms = appPrograms();
    state.keyPaths = keyPathsFor(state.socketPath);
    if (const auto logs = appFolder("XDG_STATE_HOME", ".local/state")) {
        state.logPath = joinPath(*logs, "bridge.log");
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
        // The socket reaches the person's signed-in browser: only this user's programs may use it,
        // and of them only the app (its own thread asks, so no client holds up the others).
        const std::optional<pid_t> peer = peerOfThisUser(fd);
        if (!peer) {
            ::close(fd);
            continue;
        }
        const timeval sendTimeout{kBridgeSendTimeoutSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        try {
            std::thread(serveClient, fd, *peer).detach();
        } catch (const std::system_error&) {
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
