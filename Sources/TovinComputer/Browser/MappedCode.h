#pragma once

// The rule by which the bridge program serves the app, and by which the app checks itself between
// the bridge's checks: code a process has mapped to run comes from the app's own install (or build)
// folder or from folders only root can change, else it is another's. Header-only, on the C and C++
// runtime alone, and outside the app's namespace: the bridge program includes it and carries
// nothing of the app.

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

inline std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Whether only root can change what `path` names: the file and every folder above it are root's,
// and no one else may write them. Of a file replaced since it was mapped (a system library
// upgraded while the app runs), only its folders tell.
inline bool onlyRootChanges(const std::string& path, bool replaced) {
    std::string at = replaced ? folderOf(path) : path;
    for (;;) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0) {
            return false;
        }
        if (info.st_uid != 0 || (!S_ISLNK(info.st_mode) && (info.st_mode & 022) != 0)) {
            return false;
        }
        if (at == "/") {
            return true;
        }
        at = folderOf(at);
    }
}

// The folder of the app's own code: the build tree that holds its program (the one with the
// build's cache), else the install prefix above its "bin".
inline std::string appCodeFolder(const std::string& program) {
    for (std::string folder = folderOf(program); folder != "/" && folder != ".";
         folder = folderOf(folder)) {
        struct stat info {};
        if (::stat((folder + "/CMakeCache.txt").c_str(), &info) == 0) {
            return folder;
        }
    }
    return folderOf(folderOf(program));
}

// The first file of `maps` (a /proc/PID/maps text) mapped to run that is neither under `own` nor
// in a folder only root can change (a file that is gone, a memfd, is neither); nothing when there
// is none. Paths found fine are added to `checked` and not looked at again, so a caller that
// checks the same process again and again keeps it.
inline std::optional<std::string> strangerIn(std::string_view maps, const std::string& own,
                                             std::vector<std::string>& checked) {
    const std::string ownFolder = own.ends_with('/') ? own : own + "/";
    for (std::size_t at = 0; at < maps.size();) {
        std::size_t end = maps.find('\n', at);
        if (end == std::string_view::npos) {
            end = maps.size();
        }
        const std::string_view line = maps.substr(at, end - at);
        at = end + 1;
        // "start-end perms offset device inode path": only what may run as code counts (a font
        // or a cache mapped to be read is no code).
        const std::size_t perms = line.find(' ');
        const std::size_t slash = line.find(" /");
        if (perms == std::string_view::npos || perms + 4 >= line.size() || line[perms + 3] != 'x' ||
            slash == std::string_view::npos) {
            continue;  // data, anonymous memory, the stack, the kernel's pages
        }
        std::string path(line.substr(slash + 1));
        constexpr std::string_view deleted = " (deleted)";
        const bool replaced = path.ends_with(deleted) && !path.starts_with("/memfd:");
        if (path.ends_with(deleted)) {
            path.resize(path.size() - deleted.size());
        }
        if (path.starts_with(ownFolder) ||
            std::find(checked.begin(), checked.end(), path) != checked.end()) {
            continue;
        }
        if (!onlyRootChanges(path, replaced)) {
            return path;
        }
        checked.push_back(std::move(path));
    }
    return std::nullopt;
}

}  // namespace bridge
