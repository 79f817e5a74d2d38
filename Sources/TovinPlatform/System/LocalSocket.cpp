#include "TovinPlatform/System/LocalSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "TovinPlatform/Files/FileError.h"

namespace tovin::LocalSocket {
namespace {

namespace fs = std::filesystem;

std::error_code socketErrno() {
    return {errno, std::system_category()};
}

// An address for `path`, with `folder` holding the folder's descriptor when the path itself is
// too long for one.
std::optional<sockaddr_un> socketAddress(const fs::path& path, UniqueFd& folder) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) {
        folder = UniqueFd(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder) {
            return std::nullopt;
        }
        text = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + path.filename().string();
        if (text.size() >= sizeof address.sun_path) {
            return std::nullopt;
        }
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

}  // namespace

bool peerIsThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == ::geteuid();
}

UniqueFd listen(const fs::path& path) {
    const fs::path folder = path.parent_path();
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        throw FileError("The socket’s folder is missing", folder, socketErrno());
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        throw FileError("The socket’s folder isn’t this user’s own", folder,
                        std::make_error_code(std::errc::permission_denied));
    }
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        throw FileError("The socket’s folder can’t be closed to others", folder, socketErrno());
    }
    if (::lstat(path.c_str(), &info) == 0) {
        // Only a socket left by an earlier run gives way; anything else there is not ours.
        if (!S_ISSOCK(info.st_mode) || ::unlink(path.c_str()) != 0) {
            throw FileError("Something else is where the socket goes", path,
                            std::make_error_code(std::errc::file_exists));
        }
    }
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        throw FileError("The socket can’t be made", path, socketErrno());
    }
    UniqueFd held;
    const auto address = socketAddress(path, held);
    if (!address) {
        throw FileError("The socket’s path can’t be reached", path,
                        std::make_error_code(std::errc::filename_too_long));
    }
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        throw FileError("The socket can’t be made", path, socketErrno());
    }
    ::chmod(path.c_str(), 0600);
    if (::listen(socket.get(), 16) != 0) {
        const std::error_code reason = socketErrno();
        ::unlink(path.c_str());
        throw FileError("The socket can’t listen", path, reason);
    }
    return socket;
}

UniqueFd connect(const fs::path& path) {
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        return {};
    }
    UniqueFd held;
    const auto address = socketAddress(path, held);
    if (!address) {
        return {};
    }
    int result;
    do {
        result =
            ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    } while (result != 0 && errno == EINTR);
    if (result != 0 || !peerIsThisUser(socket.get())) {
        return {};
    }
    return socket;
}

}  // namespace tovin::LocalSocket
