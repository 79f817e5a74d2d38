#include "TovinComputer/Files/PersonFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <utility>

#include "TovinComputer/Files/FileManager.h"
#include "TovinComputer/Files/WalkedFolders.h"
#include "TovinCore/Agent/ComputerError.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace fs = std::filesystem;

namespace tovin {
namespace {

constexpr int kPersonFilesMaxLinkHops = 40;
constexpr std::string_view kPersonFilesDownloadsPrefix = "~/Downloads/";

// "." and ".." applied, no trailing separator: the one form every stored folder is kept in.
fs::path personFilesStandardized(const fs::path& folder) {
    fs::path standard = folder.lexically_normal();
    std::string text = standard.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

bool personFilesInside(const std::string& path, const std::string& folder, bool strictly) {
    if (path == folder) {
        return !strictly;
    }
    if (!folder.empty() && folder.back() == '/') {
        return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
    }
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// What follows `folder` in `path`, beginning with exactly one "/".
std::string personFilesRest(const std::string& path, const std::string& folder) {
    std::string rest = path.substr(std::min(folder.size(), path.size()));
    if (rest.empty() || rest.front() != '/') {
        rest.insert(rest.begin(), '/');
    }
    return rest;
}

bool personFilesInProgress(std::string_view name) {
    for (std::string_view marker : {".crdownload", ".part", ".download"}) {
        if (name.size() >= marker.size() && name.substr(name.size() - marker.size()) == marker) {
            return true;
        }
    }
    return false;
}

void personFilesWalkInto(const fs::path& folder, int level, int depth,
                         std::vector<fs::path>& found) {
    for (const WalkedFolders::Entry& entry : WalkedFolders::entries(folder)) {
        if (!entry.folder) {
            found.push_back(folder / entry.name);
        } else if (level < depth) {
            personFilesWalkInto(folder / entry.name, level + 1, depth, found);
        }
    }
}

// Maps walked files to virtual paths with each folder's real path worked out once, not once per
// file: a walk never passes through a link, so a file's real path is its folder's plus the rest.
class PersonFilesNamer {
  public:
    PersonFilesNamer(const PersonFiles& files, const std::vector<fs::path>& shared)
        : files_(files) {
        if (files.root()) {
            rootReal_ = PersonFiles::realPath(*files.root());
        } else {
            for (const fs::path& folder : shared) {
                folders_.emplace_back(PersonFiles::realPath(folder), folder.filename().string());
            }
        }
        downloads_.push_back(PersonFiles::realPath(files.taskDownloads()));
        downloads_.push_back(PersonFiles::realPath(files.downloads()));
    }

    std::optional<std::string> name(const std::string& real) const {
        if (real.empty()) {
            return std::nullopt;
        }
        if (files_.root()) {
            if (!rootReal_.empty() && personFilesInside(real, rootReal_, false)) {
                return "~/Shared" + personFilesRest(real, rootReal_);
            }
        } else {
            for (const auto& [folder, last] : folders_) {
                if (!folder.empty() && personFilesInside(real, folder, false)) {
                    return "~/Shared/" + last + personFilesRest(real, folder);
                }
            }
        }
        for (const std::string& folder : downloads_) {
            if (!folder.empty() && personFilesInside(real, folder, true)) {
                return "~/Downloads" + personFilesRest(real, folder);
            }
        }
        return std::nullopt;
    }

    // The virtual path of each file walked from `folder`, in order.
    std::vector<std::optional<std::string>> each(const fs::path& folder,
                                                 const std::vector<fs::path>& walked) const {
        const std::string real = PersonFiles::realPath(folder);
        const std::size_t prefix = folder.string().size();
        std::vector<std::optional<std::string>> out;
        out.reserve(walked.size());
        for (const fs::path& file : walked) {
            out.push_back(real.empty() ? std::nullopt : name(real + file.string().substr(prefix)));
        }
        return out;
    }

    // What decides the names: the real folders they are named after.
    std::string naming() const {
        std::string key = rootReal_;
        for (const auto& [folder, last] : folders_) {
            key += '\n' + folder + '\n' + last;
        }
        for (const std::string& folder : downloads_) {
            key += '\n' + folder;
        }
        return key;
    }

    // The sorted virtual paths of files given by their paths from `folder`, those without one
    // dropped.
    std::vector<std::string> sortedNames(const fs::path& folder,
                                         const std::vector<std::string>& relative) const {
        const std::string real = PersonFiles::realPath(folder);
        std::vector<std::string> out;
        if (real.empty()) {
            return out;
        }
        out.reserve(relative.size());
        for (const std::string& file : relative) {
            if (auto named = name(real + "/" + file)) {
                out.push_back(std::move(*named));
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // The same, those without one dropped.
    std::vector<std::string> names(const fs::path& folder,
                                   const std::vector<fs::path>& walked) const {
        std::vector<std::string> out;
        for (std::optional<std::string>& named : each(folder, walked)) {
            if (named) {
                out.push_back(std::move(*named));
            }
        }
        return out;
    }

  private:
    const PersonFiles& files_;
    std::string rootReal_;
    std::vector<std::pair<std::string, std::string>> folders_;
    std::vector<std::string> downloads_;
};

}  // namespace

PersonFiles::PersonFiles(std::vector<fs::path> folders, std::optional<fs::path> tasks,
                         fs::path downloads, fs::path workspaces, std::optional<fs::path> root,
                         OfficeConverter office)
    : tasks_(tasks ? std::optional(personFilesStandardized(*tasks)) : std::nullopt),
      downloads_(personFilesStandardized(downloads)),
      workspaces_(personFilesStandardized(workspaces)),
      root_(root ? std::optional(personFilesStandardized(*root)) : std::nullopt),
      office_(std::move(office)) {
    for (const fs::path& folder : folders) {
        folders_.push_back(personFilesStandardized(folder));
    }
}

PersonFiles::PersonFiles(PersonFiles&& other) noexcept
    : tasks_(std::move(other.tasks_)),
      downloads_(std::move(other.downloads_)),
      workspaces_(std::move(other.workspaces_)),
      root_(std::move(other.root_)),
      office_(std::move(other.office_)) {
    {
        std::lock_guard guard(other.foldersLock_);
        folders_ = std::move(other.folders_);
    }
    {
        std::lock_guard guard(other.pickedLock_);
        picked_ = std::move(other.picked_);
    }
    {
        std::lock_guard guard(other.baselineLock_);
        downloadsBefore_ = std::move(other.downloadsBefore_);
    }
    std::lock_guard guard(other.claimLock_);
    claim_ = std::move(other.claim_);
}

PersonFiles::~PersonFiles() = default;

PersonFiles PersonFiles::forTasks(fs::path tasks, fs::path downloads, OfficeConverter office,
                                  fs::path workspaces, std::vector<fs::path> shared) {
    return PersonFiles(std::move(shared), std::move(tasks), std::move(downloads),
                       std::move(workspaces), std::nullopt, std::move(office));
}

PersonFiles PersonFiles::forShared(std::vector<fs::path> shared, fs::path downloads,
                                   OfficeConverter office, fs::path workspaces) {
    return PersonFiles(std::move(shared), std::nullopt, std::move(downloads), std::move(workspaces),
                       std::nullopt, std::move(office));
}

PersonFiles PersonFiles::forRoot(fs::path root, fs::path downloads, OfficeConverter office,
                                 fs::path workspaces) {
    return PersonFiles({root}, std::nullopt, std::move(downloads), std::move(workspaces), root,
                       std::move(office));
}

PersonFiles PersonFiles::forApp(OfficeConverter office) {
    const fs::path support = AppPaths::current().applicationSupport();
    return forTasks(appTasks(), support / "Downloads", std::move(office), support / "Workspaces");
}

fs::path PersonFiles::appTasks() {
    return AppPaths::current().applicationSupport() / "Tasks";
}

fs::path PersonFiles::taskFolderPath(const fs::path& tasks, const Uuid& task) {
    return tasks / task.string().substr(0, 8) / "Task";
}

void PersonFiles::setDownloadClaim(DownloadClaim claim) {
    std::lock_guard guard(claimLock_);
    claim_ = std::move(claim);
}

bool PersonFiles::claimsDownloads(const std::optional<Uuid>& task) const {
    if (!task) {
        return true;
    }
    DownloadClaim claim;
    {
        std::lock_guard guard(claimLock_);
        claim = claim_;
    }
    return !claim || claim(*task);
}

// ---- Folders ----------------------------------------------------------------------------------

fs::path PersonFiles::idFolder(const fs::path& parent, const Uuid& task) const {
    return parent / task.string().substr(0, 8);
}

std::vector<fs::path> PersonFiles::shared() const {
    std::vector<fs::path> list;
    {
        std::lock_guard guard(foldersLock_);
        list = folders_;
    }
    const std::optional<Uuid> task = TaskScope::id();
    if (!task) {
        return list;
    }
    std::optional<fs::path> pickedFolder;
    {
        std::lock_guard guard(pickedLock_);
        if (auto found = picked_.find(*task); found != picked_.end()) {
            pickedFolder = found->second;
        }
    }
    if (pickedFolder && std::find(list.begin(), list.end(), *pickedFolder) == list.end()) {
        list.push_back(*pickedFolder);
    }
    if (auto own = taskFolder(*task)) {
        list.push_back(*own);
    }
    return list;
}

std::optional<fs::path> PersonFiles::taskFolder(const Uuid& task) const {
    if (!tasks_) {
        return std::nullopt;
    }
    fs::path folder = taskFolderPath(*tasks_, task);
    try {
        files::createPrivateDirectories(folder);
    } catch (const FileError&) {
        // Handed back all the same: the operations on it report their own failures.
    }
    return folder;
}

fs::path PersonFiles::taskDownloads() const {
    const std::optional<Uuid> task = TaskScope::id();
    if (!task || !tasks_) {
        return downloads_;
    }
    fs::path folder = idFolder(*tasks_, *task) / "Downloads";
    try {
        files::createPrivateDirectories(folder);
    } catch (const FileError&) {
    }
    return folder;
}

std::vector<PlacePaths::Place> PersonFiles::places() const {
    std::vector<PlacePaths::Place> list;
    if (root_) {
        // "~/Shared/Task" is the root itself here, as `resolve` takes it.
        list.push_back({"~/Shared/Task", root_->string()});
        list.push_back({"~/Shared", root_->string()});
    } else {
        for (const fs::path& folder : shared()) {
            list.push_back({"~/Shared/" + folder.filename().string(), folder.string()});
        }
    }
    list.push_back({"~/Downloads", taskDownloads().string()});
    return list;
}

std::string PersonFiles::share(const fs::path& folder, const Uuid& task) {
    fs::path standard = personFilesStandardized(folder);
    std::string name = standard.filename().string();
    {
        std::lock_guard guard(pickedLock_);
        picked_[task] = std::move(standard);
    }
    return root_ ? std::string("~/Shared") : "~/Shared/" + name;
}

// ---- Paths ------------------------------------------------------------------------------------

std::string PersonFiles::realPath(const fs::path& location) {
    fs::path standard = location.lexically_normal();
    if (standard.is_relative()) {
        std::error_code ignored;
        standard = (fs::current_path(ignored) / standard).lexically_normal();
    }
    std::deque<std::string> pending;
    for (const fs::path& part : standard.relative_path()) {
        pending.push_back(part.string());
    }
    std::string current = "/";
    auto join = [](const std::string& folder, const std::string& name) {
        return folder == "/" ? "/" + name : folder + "/" + name;
    };
    auto up = [](std::string& folder) {
        const auto slash = folder.rfind('/');
        folder = slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
    };
    int hops = 0;
    bool missing = false;
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            up(current);
            continue;
        }
        const std::string candidate = join(current, name);
        struct stat info {};
        if (missing || ::lstat(candidate.c_str(), &info) != 0) {
            // Nothing is here: the rest is a name still to be made, kept as written.
            missing = true;
            current = candidate;
            continue;
        }
        if (!S_ISLNK(info.st_mode)) {
            current = candidate;
            continue;
        }
        if (++hops > kPersonFilesMaxLinkHops) {
            return {};
        }
        std::string target(static_cast<std::size_t>(PATH_MAX) + 1, '\0');
        const ssize_t length = ::readlink(candidate.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            return {};
        }
        target.resize(static_cast<std::size_t>(length));
        // A link whose target names nothing still leads there: a file made through it lands
        // where it points, so its target is followed like any other.
        const fs::path targetPath(target);
        if (targetPath.is_absolute()) {
            current = "/";
        }
        std::vector<std::string> parts;
        for (const fs::path& part : targetPath.relative_path()) {
            parts.push_back(part.string());
        }
        pending.insert(pending.begin(), parts.begin(), parts.end());
    }
    return current;
}

fs::path PersonFiles::resolve(std::string_view path, bool allowDownloads) const {
    auto refuse = [&]() -> ComputerError {
        return ComputerError::outsideSharedFolder(std::string(path));
    };
    std::string_view trimmed = path;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) {
        trimmed.remove_prefix(1);
    }
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) {
        trimmed.remove_suffix(1);
    }
    std::string text(trimmed);
    if (text.find('\0') != std::string::npos) {
        throw refuse();
    }
    if (text.rfind("/home/vade/", 0) == 0) {
        text = "~/" + text.substr(11);
    }
    if (!text.empty() && text.front() == '/') {
        throw refuse();
    }
    if (text.rfind("~/", 0) != 0) {
        text = "~/Shared/" + text;
    }
    std::vector<std::string> components;
    for (std::size_t start = 2; start <= text.size();) {
        const std::size_t slash = std::min(text.find('/', start), text.size());
        if (slash > start) {
            components.push_back(text.substr(start, slash - start));
        }
        start = slash + 1;
    }
    if (components.empty()) {
        throw refuse();
    }
    for (const std::string& component : components) {
        if (component == ".." || component == ".") {
            throw refuse();
        }
    }
    fs::path base;
    std::size_t skip = 1;
    const std::string& first = components.front();
    const std::optional<Uuid> task = TaskScope::id();
    if (first == "Shared") {
        if (root_) {
            base = *root_;
            skip = components.size() >= 2 && components[1] == "Task" ? 2 : 1;
        } else {
            if (components.size() == 1) {
                throw refuse();
            }
            const std::vector<fs::path> folders = shared();
            auto match = std::find_if(folders.begin(), folders.end(), [&](const fs::path& folder) {
                return folder.filename().string() == components[1];
            });
            if (match != folders.end()) {
                base = *match;
                skip = 2;
            } else if (auto own = task ? taskFolder(*task) : std::nullopt) {
                base = *own;
            } else if (!folders.empty()) {
                base = folders.front();
            } else {
                throw refuse();
            }
        }
    } else if (first == "Downloads" && allowDownloads) {
        base = taskDownloads();
    } else if (first == "Workspace") {
        if (auto own = task ? taskFolder(*task) : std::nullopt) {
            base = *own;
        } else if (!allowDownloads) {
            throw refuse();
        } else {
            base = task ? idFolder(workspaces_, *task) : workspaces_ / "shared";
        }
    } else {
        throw refuse();
    }
    fs::path result = base;
    for (std::size_t i = skip; i < components.size(); ++i) {
        result /= components[i];
    }
    const std::string real = realPath(result);
    const std::string baseReal = realPath(base);
    if (real.empty() || baseReal.empty() || !personFilesInside(real, baseReal, false)) {
        throw refuse();
    }
    return result;
}

std::vector<std::optional<std::string>> PersonFiles::namesOf(
    const fs::path& folder, const std::vector<fs::path>& walked) const {
    return PersonFilesNamer(*this, shared()).each(folder, walked);
}

std::optional<std::string> PersonFiles::virtualPath(const fs::path& location) const {
    return PersonFilesNamer(*this, shared()).name(realPath(location));
}

// ---- Downloads --------------------------------------------------------------------------------

std::vector<std::string> PersonFiles::newDownloads(
    std::shared_ptr<const std::vector<std::string>> entries) {
    const std::optional<Uuid> task = TaskScope::id();
    if (!task) {
        return *entries;
    }
    std::shared_ptr<const std::vector<std::string>> baseline;
    {
        std::lock_guard guard(baselineLock_);
        baseline = downloadsBefore_.try_emplace(*task, entries).first->second;
    }
    std::vector<std::string> fresh;
    if (baseline == entries) {
        return fresh;
    }
    for (const std::string& entry : *entries) {
        if (!std::binary_search(baseline->begin(), baseline->end(), entry)) {
            fresh.push_back(entry);
        }
    }
    return fresh;
}

std::shared_ptr<const std::vector<std::string>> PersonFiles::listed(
    const fs::path& folder, const std::string& naming,
    const std::function<std::vector<std::string>(const std::vector<std::string>&)>& name) {
    const WalkedFolders::Files files = listing_.files(folder, 3);
    Named& kept = named_[folder.string()];
    kept.used = ++looks_;
    if (kept.names == nullptr || kept.from != files || kept.naming != naming) {
        kept.from = files;
        kept.naming = naming;
        kept.names = std::make_shared<const std::vector<std::string>>(name(*files));
    }
    const auto names = kept.names;
    if (named_.size() > WalkedFolders::keptRoots) {
        named_.erase(std::min_element(
            named_.begin(), named_.end(),
            [](const auto& a, const auto& b) { return a.second.used < b.second.used; }));
    }
    return names;
}

std::vector<std::string> PersonFiles::files(std::size_t limit) {
    std::lock_guard listGuard(listLock_);
    const std::optional<Uuid> task = TaskScope::id();
    const std::vector<fs::path> folders = shared();
    PersonFilesNamer namer(*this, folders);
    const std::string naming = namer.naming();
    // Every look lists the files: each folder's names, sorted, are kept while no folder below it
    // changed, and only the first `limit` of each are looked at.
    std::vector<std::string> result;
    const auto take = [&](const std::vector<std::string>& names) {
        result.insert(result.end(), names.begin(),
                      names.begin() + static_cast<std::ptrdiff_t>(std::min(limit, names.size())));
    };
    const auto listedIn = [&](const fs::path& folder) {
        return listed(folder, naming, [&](const std::vector<std::string>& relative) {
            return namer.sortedNames(folder, relative);
        });
    };
    for (const fs::path& folder : folders) {
        take(*listedIn(folder));
    }
    std::vector<std::string> arrived = newDownloads(listedIn(downloads_));
    if (!claimsDownloads(task)) {
        // Another task holds the browser that made them: they are that task's.
        arrived.clear();
    }
    if (!task || !tasks_) {
        take(arrived);
    } else {
        const fs::path own = taskDownloads();
        std::vector<std::string> inProgress;
        for (const std::string& entry : arrived) {
            if (personFilesInProgress(entry)) {
                inProgress.push_back(entry);
                continue;
            }
            if (entry.rfind(kPersonFilesDownloadsPrefix, 0) != 0) {
                continue;
            }
            const fs::path source = downloads_ / entry.substr(kPersonFilesDownloadsPrefix.size());
            const fs::path destination = own / source.filename();
            if (filemanager::exists(destination)) {
                continue;
            }
            try {
                filemanager::move(source, destination);
            } catch (const FileError&) {
                // Stays where it is; the next list build tries again.
            }
        }
        take(*listedIn(own));
        take(inProgress);
    }
    std::sort(result.begin(), result.end());
    if (result.size() > limit) {
        result.resize(limit);
    }
    return result;
}

// ---- Reading ----------------------------------------------------------------------------------

std::vector<fs::path> PersonFiles::walk(const fs::path& folder, int depth) {
    std::vector<fs::path> found;
    if (depth >= 1) {
        personFilesWalkInto(folder, 1, depth, found);
    }
    return found;
}

std::vector<std::string> PersonFiles::listFiles(const std::string& folder, std::stop_token stop) {
    const fs::path real = resolve(folder, true);
    throwIfStopped(stop);
    PersonFilesNamer namer(*this, shared());
    std::vector<std::string> names = namer.names(real, walk(real, 2));
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> PersonFiles::fileDigests(const std::string& folder,
                                                            std::stop_token stop) {
    const fs::path real = resolve(folder, true);
    PersonFilesNamer namer(*this, shared());
    const std::string folderReal = realPath(real);
    std::map<std::string, std::string> digests;
    for (const fs::path& file : walk(real, 1)) {
        throwIfStopped(stop);
        auto name = namer.name(folderReal + file.string().substr(real.string().size()));
        if (!name) {
            continue;
        }
        try {
            // Read, not mapped: a mapped file cut short meanwhile would end the process.
            Insecure::Digest digest;
            filemanager::readBlocks(file, [&](std::string_view block) { digest.add(block); });
            digests[*name] = digest.text();
        } catch (const FileError&) {
        }
    }
    return digests;
}

namespace Insecure {

void Digest::add(std::string_view bytes) {
    for (const char byte : bytes) {
        hash_ ^= static_cast<unsigned char>(byte);
        hash_ *= 0x100000001b3ULL;
    }
    size_ += bytes.size();
}

std::string Digest::text() const {
    return fmt::format("{:x}-{}", hash_, size_);
}

std::string digest(std::string_view bytes) {
    Digest digest;
    digest.add(bytes);
    return digest.text();
}

}  // namespace Insecure

}  // namespace tovin
