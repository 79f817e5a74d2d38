#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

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

}  // namespace tovin::test
