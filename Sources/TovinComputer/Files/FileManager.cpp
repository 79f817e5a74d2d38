#include "TovinComputer/Files/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <system_error>
#include <vector>

#include "TovinPlatform/Files/FileError.h"

namespace fs = std::filesystem;

namespace tovin::filemanager {
namespace {

class ManagedDescriptor {
  public:
    explicit ManagedDescriptor(int fd) : fd_(fd) {}
    ~ManagedDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ManagedDescriptor(const ManagedDescriptor&) = delete;
    ManagedDescriptor& operator=(const ManagedDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

void copyRegularFile(const fs::path& from, const fs::path& to, mode_t mode) {
    ManagedDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (in.get() < 0) {
        fail("copy", from, errno);
    }
    ManagedDescriptor out(
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0777));
    if (out.get() < 0) {
        fail("copy to", to, errno);
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got == 0) {
            return;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::unlink(to.c_str());
            fail("copy", from, error);
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out.get(), buffer.data() + written,
                                        static_cast<std::size_t>(got - written));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                const int error = errno;
                ::unlink(to.c_str());
                fail("copy to", to, error);
            }
            written += put;
        }
    }
}

void copyItem(const fs::path& from, const fs::path& to) {
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0) {
        fail("copy", from, errno);
    }
    if (S_ISLNK(info.st_mode)) {
        // Following the link would bring the file it points to (perhaps outside) into the copy.
        std::vector<char> target(static_cast<std::size_t>(PATH_MAX) + 1);
        const ssize_t length = ::readlink(from.c_str(), target.data(), target.size() - 1);
        if (length < 0) {
            fail("copy", from, errno);
        }
        target[static_cast<std::size_t>(length)] = '\0';
        if (::symlink(target.data(), to.c_str()) != 0) {
            fail("copy to", to, errno);
        }
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        if (::mkdir(to.c_str(), 0700) != 0) {
            fail("copy to", to, errno);
        }
        std::error_code error;
        std::vector<fs::path> children;
        for (fs::directory_iterator it(from, error), end; !error && it != end;
             it.increment(error)) {
            children.push_back(it->path());
        }
        if (error) {
            fail("copy", from, error.value());
        }
        for (const fs::path& child : children) {
            copyItem(child, to / child.filename());
        }
        ::chmod(to.c_str(), info.st_mode & 0777);
        return;
    }
    if (S_ISREG(info.st_mode)) {
        copyRegularFile(from, to, info.st_mode);
    }
    // FIFOs, sockets and devices are not files the person could mean to copy.
}

}  // namespace

void fail(const std::string& doing, const fs::path& path, int error) {
    const std::error_code code(error, std::generic_category());
    if (error == EEXIST) {
        throw FileError("already exists: " + path.filename().string(), path, code);
    }
    throw FileError(
        fmt::format("couldn’t {} {}: {}", doing, path.filename().string(), code.message()), path,
        code);
}

bool exists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isFolder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void move(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    int error = errno;
    if (error == EINVAL && !isFolder(from)) {
        // A file system without that rename: a hard link refuses a taken name just the same.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return;
        }
        error = errno;
    }
    if (error == EXDEV) {
        copyItem(from, to);
        std::error_code ignored;
        fs::remove_all(from, ignored);
        return;
    }
    fail("move", error == ENOENT && filemanager::exists(from) ? to : from, error);
}

void copy(const fs::path& from, const fs::path& to) {
    copyItem(from, to);
}

namespace {

// Opened without waiting (a FIFO would block the open itself) and checked on the descriptor, so
// what is read is what was checked.
int openRegular(const fs::path& path, struct stat& info) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        fail("read", path, errno);
    }
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        fail("read", path, error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        const std::error_code code = std::make_error_code(std::errc::invalid_argument);
        throw FileError("couldn’t read " + path.filename().string() + ": not a regular file", path,
                        code);
    }
    return fd;
}

}  // namespace

std::uintmax_t readBlocks(const fs::path& path,
                          const std::function<void(std::string_view)>& block) {
    struct stat info {};
    ManagedDescriptor fd(openRegular(path, info));
    std::vector<char> buffer(1 << 16);
    std::uintmax_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got == 0) {
            return total;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("read", path, errno);
        }
        total += static_cast<std::uintmax_t>(got);
        block(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
}

std::string readRegular(const fs::path& path, std::size_t limit, std::uintmax_t* size) {
    struct stat info {};
    ManagedDescriptor fd(openRegular(path, info));
    if (size != nullptr) {
        *size = static_cast<std::uintmax_t>(info.st_size);
    }
    std::string bytes;
    const auto wanted = static_cast<std::uintmax_t>(info.st_size) < limit
                            ? static_cast<std::size_t>(info.st_size)
                            : limit;
    bytes.reserve(wanted);
    std::vector<char> buffer(1 << 16);
    while (bytes.size() < limit) {
        const std::size_t ask = std::min(buffer.size(), limit - bytes.size());
        const ssize_t got = ::read(fd.get(), buffer.data(), ask);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("read", path, errno);
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return bytes;
}

}  // namespace tovin::filemanager
