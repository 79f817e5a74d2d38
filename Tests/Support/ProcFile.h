#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace tovin::test {

// The bytes of a file under /proc, as far as they could be read: empty when the process has gone.
// A process that ends while its file is read fails the read (ESRCH), which a file stream's buffer
// throws for; a look over every process of the machine meets that now and then.
inline std::string procFile(const std::filesystem::path& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return bytes;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return bytes;
}

// The state letter of /proc/<pid>/stat; nothing when the process is gone. A killed orphan can
// stay a zombie ('Z') where the container's first process does not reap it.
inline std::optional<char> processState(pid_t pid) {
    const std::string text = procFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) {
        return std::nullopt;
    }
    return text[close + 2];
}

// Whether `pid` has ended: gone, or a zombie its parent has not collected yet.
inline bool processGone(pid_t pid) {
    const auto state = processState(pid);
    return !state || *state == 'Z' || *state == 'X';
}

// Asks `pid` to terminate and waits, at most `within`, until it has ended: a window a test
// started must not be seen by the next test.
inline void endProcess(pid_t pid, std::chrono::seconds within = std::chrono::seconds(10)) {
    kill(pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + within;
    while (!processGone(pid) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace tovin::test
