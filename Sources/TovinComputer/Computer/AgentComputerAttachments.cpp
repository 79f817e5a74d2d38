#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinComputer/Computer/ComputerErrors.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Agent/ComputerError.h"
#include "TovinCore/Task/ResultSaving.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Files/FileError.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Process/UniqueFd.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t attachTextLimit = 4000;

[[noreturn]] void attachFail(const std::string& what, const fs::path& path) {
    const std::error_code code(errno, std::generic_category());
    throw FileError(what + " " + path.string() + ": " + code.message(), path, code);
}

// Reads up to `size` bytes, short only at the end of the file.
std::size_t attachRead(int fd, char* buffer, std::size_t size, const fs::path& path) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            attachFail("Couldn’t read", path);
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

bool attachSameBytes(const fs::path& a, const fs::path& b, std::stop_token stop) {
    std::error_code error;
    if (!fs::is_regular_file(a, error) || !fs::is_regular_file(b, error) ||
        fs::file_size(a, error) != fs::file_size(b, error) || error) {
        return false;
    }
    UniqueFd first(::open(a.c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd second(::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (first.get() < 0 || second.get() < 0) {
        return false;
    }
    std::array<char, 65536> left{};
    std::array<char, 65536> right{};
    for (;;) {
        if (stop.stop_requested()) {
            throw Cancelled();
        }
        const std::size_t n = attachRead(first.get(), left.data(), left.size(), a);
        const std::size_t m = attachRead(second.get(), right.data(), right.size(), b);
        if (n != m || std::memcmp(left.data(), right.data(), n) != 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
    }
}

// Copies `from` to `to`, a name that must be free; the copy is private to the person (0600).
void attachCopy(const fs::path& from, const fs::path& to, std::stop_token stop) {
    UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) {
        attachFail("Couldn’t open", from);
    }
    UniqueFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (target.get() < 0) {
        attachFail("Couldn’t create", to);
    }
    std::array<char, 65536> buffer{};
    try {
        for (;;) {
            if (stop.stop_requested()) {
                throw Cancelled();
            }
            const std::size_t n = attachRead(source.get(), buffer.data(), buffer.size(), from);
            if (n == 0) {
                break;
            }
            for (std::size_t written = 0; written < n;) {
                const ssize_t w = ::write(target.get(), buffer.data() + written, n - written);
                if (w < 0 && errno == EINTR) {
                    continue;
                }
                if (w < 0) {
                    attachFail("Couldn’t write", to);
                }
                written += static_cast<std::size_t>(w);
            }
        }
    } catch (...) {
        std::error_code ignored;
        fs::remove(to, ignored);  // no half copy under the name the model will read
        throw;
    }
}

}  // namespace

std::vector<std::string> AgentComputer::attach(const std::vector<fs::path>& attached,
                                               const Uuid& taskID, std::int64_t limitBytes,
                                               std::stop_token stop) {
    PersonFiles& folders = files();
    fs::path destination;
    std::string prefix;
    if (auto own = folders.taskFolder(taskID)) {
        destination = *own;
        prefix = "~/Shared/Task";
    } else {
        const std::vector<fs::path> shared = folders.shared();
        auto found = std::find_if(shared.begin(), shared.end(), [](const fs::path& folder) {
            return folder.filename() == "Attachments";
        });
        if (found == shared.end()) {
            throw ComputerError::outsideSharedFolder("Attachments");
        }
        const std::string id8 = taskID.string().substr(0, 8);
        destination = *found / id8;
        prefix = "~/Shared/Attachments/" + id8;
    }
    files::createPrivateDirectories(destination);

    std::vector<std::string> paths;
    for (const auto& file : attached) {
        const std::string name = file.filename().string();
        struct stat status {};
        const std::int64_t allocated = ::stat(file.c_str(), &status) == 0
                                           ? static_cast<std::int64_t>(status.st_blocks) * 512
                                           : 0;
        if (allocated > limitBytes) {
            throw UploadError::tooLarge(name);
        }
        // A taken name keeps what is there: the same bytes are reused, other bytes get the next
        // free name, so the model never reads an older file as this one.
        bool reused = false;
        const fs::path saved =
            ResultSaving::freeName(destination, file.filename(), [&](const fs::path& taken) {
                reused = attachSameBytes(file, taken, stop);
                return reused;
            });
        if (!reused) {
            attachCopy(file, saved, stop);
        }
        paths.push_back(prefix + "/" + saved.filename().string());
    }
    return paths;
}

std::vector<std::string> AgentComputer::listFiles(const std::string& folder, std::stop_token stop) {
    return files().listFiles(folder, stop);
}

std::string AgentComputer::fileText(const std::string& path, std::stop_token stop) {
    PersonFiles& folders = files();
    const fs::path location = folders.resolve(path, true);
    return text::prefix(folders.text(location, stop), attachTextLimit);
}

std::map<std::string, std::string> AgentComputer::fileDigests(const std::string& folder,
                                                              std::stop_token stop) {
    return files().fileDigests(folder, stop);
}

}  // namespace tovin
