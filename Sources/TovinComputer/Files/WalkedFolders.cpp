#include "TovinComputer/Files/WalkedFolders.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace tovin {

namespace fs = std::filesystem;

namespace {

// The folders a package is made of on the specified system; their insides are one document.
bool walkedFoldersIsPackage(std::string_view name) {
    static constexpr std::array<std::string_view, 6> kPackages{".app",   ".bundle",  ".rtfd",
                                                               ".pages", ".numbers", ".key"};
    const std::string extension = fs::path(name).extension().string();
    return std::find(kPackages.begin(), kPackages.end(), extension) != kPackages.end();
}

bool walkedFoldersSameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether a listing read at `read` of a folder last changed at `modified` holds every change up
// to that time: a change within the file system's clock step of the reading could have the same
// time as one before it.
bool walkedFoldersSettled(const timespec& modified, const timespec& read) {
    constexpr time_t kMargin = 2;
    return read.tv_sec - modified.tv_sec > kMargin;
}

}  // namespace

std::vector<WalkedFolders::Entry> WalkedFolders::entries(const fs::path& folder) {
    std::error_code error;
    // The names and kinds as the folder listing gives them (no status read of each entry), sorted
    // by name so that every walk of the same folder comes out in the same order.
    std::vector<Entry> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') {
            continue;
        }
        std::error_code statusError;
        const fs::file_type type = it->symlink_status(statusError).type();
        if (statusError) {
            continue;
        }
        if (type == fs::file_type::regular ||
            (type == fs::file_type::directory && !walkedFoldersIsPackage(name))) {
            entries.push_back(Entry{std::move(name), type == fs::file_type::directory});
        }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.name < b.name || (a.name == b.name && a.folder < b.folder);
    });
    return entries;
}

WalkedFolders::Files WalkedFolders::files(const fs::path& folder, int depth) {
    std::lock_guard lock(mutex_);
    Root& root = roots_[{folder.string(), depth}];
    Walk walk{root, {}, root.files == nullptr};
    if (depth >= 1) {
        check(folder, 1, depth, walk);
    }
    // A folder gone is a change too.
    walk.changed = walk.changed || walk.now.folders.size() != root.folders.size();
    if (walk.changed) {
        std::vector<std::string> found;
        gather(walk.now, folder, "", found);
        walk.now.files = std::make_shared<const std::vector<std::string>>(std::move(found));
    } else {
        walk.now.files = root.files;
    }
    walk.now.used = ++walks_;
    root = std::move(walk.now);
    const Files files = root.files;
    if (roots_.size() > keptRoots) {
        roots_.erase(std::min_element(
            roots_.begin(), roots_.end(),
            [](const auto& a, const auto& b) { return a.second.used < b.second.used; }));
    }
    return files;
}

void WalkedFolders::check(const fs::path& folder, int level, int depth, Walk& walk) {
    // The root may be reached through a link, as a listing of it is; the folders below it are
    // folders themselves, as their listing said.
    struct stat status {};
    if ((level == 1 ? ::stat(folder.c_str(), &status) : ::lstat(folder.c_str(), &status)) != 0 ||
        !S_ISDIR(status.st_mode)) {
        return;
    }
    const std::string key = folder.string();
    Listed listed;
    const auto kept = walk.before.folders.find(key);
    const bool known = kept != walk.before.folders.end();
    if (known && kept->second.device == status.st_dev && kept->second.inode == status.st_ino &&
        walkedFoldersSameTime(kept->second.modified, status.st_mtim) &&
        walkedFoldersSettled(kept->second.modified, kept->second.read)) {
        listed = std::move(kept->second);
    } else {
        listed.device = status.st_dev;
        listed.inode = status.st_ino;
        listed.modified = status.st_mtim;
        ::clock_gettime(CLOCK_REALTIME, &listed.read);
        listed.entries = entries(folder);
        walk.changed = walk.changed || !known || listed.entries != kept->second.entries;
    }
    if (level < depth) {
        for (const Entry& entry : listed.entries) {
            if (entry.folder) {
                check(folder / entry.name, level + 1, depth, walk);
            }
        }
    }
    walk.now.folders.insert_or_assign(key, std::move(listed));
}

void WalkedFolders::gather(const Root& root, const fs::path& folder, const std::string& below,
                           std::vector<std::string>& found) {
    const auto listed = root.folders.find(folder.string());
    if (listed == root.folders.end()) {
        return;  // not read: too deep, or not a folder by the time it was looked at
    }
    for (const Entry& entry : listed->second.entries) {
        if (!entry.folder) {
            found.push_back(below + entry.name);
        } else {
            gather(root, folder / entry.name, below + entry.name + "/", found);
        }
    }
}

}  // namespace tovin
