#include "TovinPlatform/Files/Files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <functional>
#include <random>

#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Paths/AbbreviatingHome.h"

namespace tovin::files {
namespace {

namespace fs = std::filesystem;

std::error_code lastError() {
    return {errno, std::generic_category()};
}

[[noreturn]] void fail(const char* action, const fs::path& path, std::error_code code) {
    throw FileError(fmt::format("Couldn’t {} “{}”: {}.", action, path.string(), code.message()),
                    path, code);
}

// Closes on every path out, so an exception never leaks a descriptor.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    // Closing can report a late write error (NFS, quota), so the writers check it.
    std::error_code close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? std::error_code{} : lastError();
    }

  private:
    int fd_;
};

std::error_code writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Writes, flushes and closes; the first failure wins.
std::error_code finish(Descriptor& file, std::string_view bytes) {
    std::error_code code = writeAll(file.get(), bytes);
    if (!code && ::fsync(file.get()) != 0) {
        code = lastError();
    }
    const std::error_code closed = file.close();
    return code ? code : closed;
}

fs::path folderOf(const fs::path& path) {
    const fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// The rename is only durable once the folder entry is on disk too. Some file systems refuse to
// fsync a folder; the data itself is already safe then, so this never fails the write.
void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::string randomSuffix() {
    static constexpr std::string_view alphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string suffix(10, ' ');
    for (char& c : suffix) {
        c = alphabet[pick(generator)];
    }
    return suffix;
}

}  // namespace

void writeAtomically(const fs::path& path, std::string_view bytes, mode_t mode) {
    const fs::path folder = folderOf(path);
    const std::string stem = "." + path.filename().string() + ".tmp-";

    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = folder / (stem + randomSuffix());
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && (errno != EEXIST || attempt >= 100)) {
            fail("save", path, lastError());
        }
    }

    Descriptor file(fd);
    std::error_code code = finish(file, bytes);
    if (!code && ::rename(temporary.c_str(), path.c_str()) != 0) {
        code = lastError();
    }
    if (code) {
        ::unlink(temporary.c_str());
        fail("save", path, code);
    }
    syncFolder(folder);
}

void createFile(const fs::path& path, std::string_view bytes, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        fail("save", path, lastError());
    }
    Descriptor file(fd);
    if (const std::error_code code = finish(file, bytes)) {
        // Only our own half-written file is removed: O_EXCL guaranteed it was new.
        ::unlink(path.c_str());
        fail("save", path, code);
    }
    syncFolder(folderOf(path));
}

void createPrivateDirectories(const fs::path& path) {
    // Walk down from the root so that every folder we make gets 0700 (create_directories would
    // use 0777 minus the umask).
    fs::path current;
    for (const fs::path& part : path.lexically_normal()) {
        if (part.empty()) {
            continue;  // the empty last part of a path that ends in a slash
        }
        current /= part;
        if (::mkdir(current.c_str(), 0700) == 0) {
            continue;
        }
        const std::error_code made = lastError();
        struct stat info {};
        if (::stat(current.c_str(), &info) != 0) {
            fail("make the folder", current, made);
        }
        if (!S_ISDIR(info.st_mode)) {
            fail("make the folder", current, std::make_error_code(std::errc::not_a_directory));
        }
    }
}

void makeRealDirectory(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return;
        }
        if (::unlink(path.c_str()) != 0) {
            fail("replace", path, lastError());
        }
    }
    if (::mkdir(path.c_str(), 0700) != 0) {
        fail("make the folder", path, lastError());
    }
}

std::optional<std::string> readFile(const fs::path& path, std::size_t mostBytes) {
    // Without waiting: opening a FIFO for reading would otherwise block until a writer came.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        fail("read", path, lastError());
    }
    Descriptor file(fd);
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        fail("read", path, lastError());
    }
    if (S_ISDIR(status.st_mode)) {
        fail("read", path, std::make_error_code(std::errc::is_a_directory));
    }
    if (!S_ISREG(status.st_mode)) {
        throw FileError(fmt::format("Couldn’t read “{}”: it isn’t a regular file.", path.string()),
                        path, std::make_error_code(std::errc::invalid_argument));
    }
    const auto tooLarge = [&] {
        throw FileError(fmt::format("Couldn’t read “{}”: it holds more than {} bytes.",
                                    path.string(), mostBytes),
                        path, std::make_error_code(std::errc::file_too_large));
    };
    if (status.st_size > 0 && static_cast<std::uintmax_t>(status.st_size) > mostBytes) {
        tooLarge();
    }
    // A regular file never blocks; the flag only guarded the open.
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    std::string content;
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("read", path, lastError());
        }
        if (got == 0) {
            break;
        }
        // A file that grows while it is read (or says it is empty and never ends) stops here.
        if (content.size() + static_cast<std::size_t>(got) > mostBytes) {
            tooLarge();
        }
        content.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return content;
}

namespace {

// The time as "20270105T101112Z": the ISO-8601 text without its separators.
std::string asideStamp() {
    std::string stamp = Date::now().iso8601();
    std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
    return stamp;
}

// Tries "<name>.bad-<time>", then "-2"… until `place` takes one that was free.
fs::path putAside(const fs::path& path, const std::function<bool(const fs::path&)>& place) {
    const std::string stem = path.filename().string() + ".bad-" + asideStamp();
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const fs::path aside =
            folderOf(path) / (attempt == 1 ? stem : fmt::format("{}-{}", stem, attempt));
        if (place(aside)) {
            return aside;
        }
    }
    fail("keep a copy of", path, std::make_error_code(std::errc::file_exists));
}

}  // namespace

fs::path copyAside(const fs::path& path, std::string_view bytes) {
    return putAside(path, [&](const fs::path& aside) {
        try {
            createFile(aside, bytes, 0600);
            return true;
        } catch (const FileError& error) {
            if (error.code() != std::errc::file_exists) {
                throw;
            }
            return false;
        }
    });
}

fs::path moveAside(const fs::path& path) {
    return putAside(path, [&](const fs::path& aside) {
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            fail("move aside", path, lastError());
        }
        return false;
    });
}

bool isNoSpace(const std::error_code& code) {
    // EDQUOT has no portable name; errno values come in either category.
    const bool errnoValue =
        code.category() == std::generic_category() || code.category() == std::system_category();
    return code == std::errc::no_space_on_device || (errnoValue && code.value() == EDQUOT);
}

std::string volumeName(const fs::path& path) {
    std::error_code error;
    fs::path at = path.is_absolute() ? path : fs::absolute(path, error);
    struct stat status {};
    while (::stat(at.c_str(), &status) != 0 && at.has_relative_path()) {
        at = at.parent_path();
    }
    // Up while the folder above lies on the same file system.
    for (fs::path above = at.parent_path(); above != at; above = at.parent_path()) {
        struct stat upper {};
        if (::stat(above.c_str(), &upper) != 0 || upper.st_dev != status.st_dev) {
            break;
        }
        at = above;
    }
    return abbreviatingHome(at.string());
}

std::string writeProblem(const FileError& error) {
    if (isNoSpace(error.code())) {
        return fmt::format("there isn’t enough space on {}", volumeName(error.path()));
    }
    const std::string shown = abbreviatingHome(error.path().string());
    if (error.code() == std::errc::permission_denied ||
        error.code() == std::errc::operation_not_permitted ||
        error.code() == std::errc::read_only_file_system) {
        return fmt::format("“{}” can’t be written", shown);
    }
    if (error.code() == std::errc::is_a_directory) {
        return fmt::format("“{}” is a folder", shown);
    }
    return fmt::format("“{}”: {}", shown, error.code().message());
}

void appendToFile(const fs::path& path, std::string_view bytes, mode_t mode) {
    constexpr int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
    int fd = ::open(path.c_str(), flags, mode);
    if (fd < 0 && errno == ENOENT) {
        // Only the first line of a log finds its folder missing: no extra look-up on every line.
        createPrivateDirectories(folderOf(path));
        fd = ::open(path.c_str(), flags, mode);
    }
    if (fd < 0) {
        fail("open", path, lastError());
    }
    Descriptor file(fd);
    const std::error_code written = writeAll(file.get(), bytes);
    const std::error_code closed = file.close();
    if (written || closed) {
        fail("write", path, written ? written : closed);
    }
}

}  // namespace tovin::files
