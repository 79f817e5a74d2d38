#include "TovinPlatform/System/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "TovinPlatform/Concurrency/Clock.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

constexpr std::string_view kActivateLine = "activate\n";
constexpr std::string_view kCommandBarLine = "command-bar\n";
constexpr std::string_view kActivatedLine = "activated\n";
constexpr std::string_view kNotActivatedLine = "not activated\n";

bool socketAddress(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.empty() || text.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size());
    return true;
}

// The peer runs as this same user.
bool peerIsSameUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == getuid();
}

// Waits for one short line, at most `within`; empty on time-out, close or error.
std::string readInstanceLine(int fd, std::chrono::milliseconds within) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + within;
    while (line.size() < 64 && (line.empty() || line.back() != '\n')) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return {};
        }
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return {};
        }
        char buffer[64];
        const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            return {};
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    return line;
}

void writeInstanceLine(int fd, std::string_view line) {
    (void)send(fd, line.data(), line.size(), MSG_NOSIGNAL);
}

}  // namespace

SingleInstance::Places SingleInstance::Places::current() {
    const AppPaths paths = AppPaths::current();
    Places places;
    places.lock = paths.applicationSupport() / "instance.lock";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        places.socket = std::filesystem::path(runtime) / "tovin" / "instance.socket";
        places.runtimeLock = std::filesystem::path(runtime) / "tovin" / "instance.lock";
    } else {
        places.socket = paths.applicationSupport() / "instance.socket";
    }
    return places;
}

SingleInstance::SingleInstance(Places places, Clock& clock)
    : places_(std::move(places)), clock_(clock) {}

SingleInstance::~SingleInstance() {
    stopListening();
}

void SingleInstance::stopListening() {
    if (listener_.joinable()) {
        listener_.request_stop();
        const std::uint64_t one = 1;
        (void)write(wake_.get(), &one, sizeof(one));
        listener_.join();
    }
    listening_ = UniqueFd();
}

namespace {

// One attempt on one lock file. A file that can't be made or written (a read-only folder) is
// still locked when it can be read: flock needs no write access.
SingleInstance::Outcome lockInstanceFile(const std::filesystem::path& file, UniqueFd& held) {
    if (held.get() >= 0) {
        return SingleInstance::Outcome::acquired;
    }
    if (file.empty()) {
        return SingleInstance::Outcome::unavailable;
    }
    // The open decides whether the folder is usable; a failure to make it is not an answer.
    const std::filesystem::path folder = file.parent_path();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    chmod(folder.c_str(), 0700);
    UniqueFd fd(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        fd = UniqueFd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    }
    if (fd.get() < 0) {
        return SingleInstance::Outcome::unavailable;
    }
    if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        held = std::move(fd);
        return SingleInstance::Outcome::acquired;
    }
    return errno == EWOULDBLOCK ? SingleInstance::Outcome::heldElsewhere
                                : SingleInstance::Outcome::unavailable;
}

}  // namespace

SingleInstance::Outcome SingleInstance::acquire() {
    const Outcome data = lockInstanceFile(places_.lock, lock_);
    const Outcome runtime = lockInstanceFile(places_.runtimeLock, runtimeLock_);
    if (data == Outcome::heldElsewhere || runtime == Outcome::heldElsewhere) {
        // Another copy holds one of them: this one keeps neither.
        lock_ = UniqueFd();
        runtimeLock_ = UniqueFd();
        return Outcome::heldElsewhere;
    }
    return data == Outcome::acquired || runtime == Outcome::acquired ? Outcome::acquired
                                                                     : Outcome::unavailable;
}

std::optional<UniqueFd> SingleInstance::other() const {
    sockaddr_un address{};
    if (!socketAddress(places_.socket, address)) {
        return std::nullopt;
    }
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0 ||
        connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        !peerIsSameUser(fd.get())) {
        return std::nullopt;
    }
    return fd;
}

bool SingleInstance::bringForward(UniqueFd connection, Request request) {
    writeInstanceLine(connection.get(),
                      request == Request::commandBar ? kCommandBarLine : kActivateLine);
    return readInstanceLine(connection.get(), answerWithin) == kActivatedLine;
}

bool SingleInstance::yields(Request request) {
    const Outcome outcome = acquire();
    if (outcome == Outcome::acquired) {
        return false;
    }
    std::optional<UniqueFd> running = other();
    const bool activated = running ? bringForward(std::move(*running), request) : false;
    // The running copy came forward: the launch's work is done.
    if (activated || outcome == Outcome::unavailable) {
        return activated;
    }
    // Held, and nobody answered: a copy still starting, or one quitting that stopped listening.
    const Clock::TimePoint deadline = clock_.now() + lockWait;
    for (;;) {
        if (clock_.now() >= deadline) {
            return true;
        }
        if (acquire() == Outcome::acquired) {
            return false;
        }
        clock_.sleepFor(std::chrono::milliseconds(100), std::stop_token());
    }
}

void SingleInstance::listen(std::function<bool()> activate, std::function<bool()> commandBar) {
    if (!holdsLock() || listener_.joinable()) {
        return;
    }
    sockaddr_un address{};
    if (!socketAddress(places_.socket, address)) {
        return;
    }
    const std::filesystem::path folder = places_.socket.parent_path();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    chmod(folder.c_str(), 0700);
    // Holding the lock, this process is the one copy: a socket file left there is stale.
    unlink(places_.socket.c_str());
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0 ||
        bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd.get(), 4) != 0) {
        return;
    }
    chmod(places_.socket.c_str(), 0600);
    UniqueFd wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.get() < 0) {
        return;
    }
    listening_ = std::move(fd);
    wake_ = std::move(wake);
    activate_ = std::move(activate);
    commandBar_ = std::move(commandBar);
    listener_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

void SingleInstance::serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
        pollfd ready[2] = {{listening_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((ready[1].revents & POLLIN) != 0) {
            return;
        }
        UniqueFd peer(accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (peer.get() < 0 || !peerIsSameUser(peer.get())) {
            continue;
        }
        const std::string line = readInstanceLine(peer.get(), answerWithin);
        if (line != kActivateLine && line != kCommandBarLine) {
            continue;
        }
        const std::function<bool()>& answer =
            line == kCommandBarLine && commandBar_ ? commandBar_ : activate_;
        const bool activated = answer && answer();
        writeInstanceLine(peer.get(), activated ? kActivatedLine : kNotActivatedLine);
    }
}

}  // namespace tovin
