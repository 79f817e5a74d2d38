#include "TovinCore/Task/ResultSaving.h"

#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <system_error>

#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin::ResultSaving {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> realPath(const fs::path& path) {
    std::error_code error;
    auto resolved = fs::canonical(path, error);
    if (error) {
        return std::nullopt;
    }
    return resolved;
}

// The real place of a result that may be saved: under `tasks`, with a component "Task" below it.
std::optional<fs::path> savedPlace(const TaskResult& result, const fs::path& tasks) {
    if (result.kind != TaskResult::Kind::file || !result.location || !result.location->isFile()) {
        return std::nullopt;
    }
    const fs::path given = result.location->filePath();
    bool named = false;
    for (const auto& part : given) {
        named = named || part == "Task";
    }
    if (!named) {
        return std::nullopt;
    }
    const auto place = realPath(given);
    const auto root = realPath(tasks);
    if (!place || !root) {
        return std::nullopt;
    }
    // The check runs on the resolved path: ".." or a link must not lead out of the task folders.
    const fs::path inside = place->lexically_relative(*root);
    if (inside.empty() || *inside.begin() == "..") {
        return std::nullopt;
    }
    for (const auto& part : inside) {
        if (part == "Task") {
            return place;
        }
    }
    return std::nullopt;
}

bool isInside(const fs::path& path, const fs::path& folder) {
    const std::string prefix = folder.string() + "/";
    return path.string().starts_with(prefix);
}

// Copies one file to a name that must not exist yet.
bool copyFileExclusively(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            ok = false;
            break;
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t put =
                ::write(out, buffer + written, static_cast<std::size_t>(got - written));
            if (put < 0) {
                ok = false;
                break;
            }
            written += put;
        }
        if (!ok) {
            break;
        }
    }
    ::close(in);
    if (::close(out) != 0) {
        ok = false;
    }
    if (!ok) {
        std::error_code ignored;
        fs::remove(to, ignored);
    }
    return ok;
}

bool copyItem(const fs::path& from, const fs::path& to) {
    std::error_code error;
    const auto status = fs::symlink_status(from, error);
    if (error) {
        return false;
    }
    if (fs::is_symlink(status)) {
        fs::copy_symlink(from, to, error);
        return !error;
    }
    if (!fs::is_directory(status)) {
        return copyFileExclusively(from, to);
    }
    if (!fs::create_directory(to, error) || error) {
        return false;
    }
    fs::permissions(to, fs::perms::owner_all, error);
    for (const auto& entry : fs::directory_iterator(from, error)) {
        if (!copyItem(entry.path(), to / entry.path().filename())) {
            return false;
        }
    }
    return !error;
}

}  // namespace

fs::path freeName(const fs::path& folder, const fs::path& name,
                  const std::function<bool(const fs::path&)>& reuse) {
    fs::path candidate = folder / name;
    const std::string stem = name.stem().string();
    const std::string extension = name.extension().string();  // with its dot, or empty
    std::error_code ignored;
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ignored)); ++n) {
        if (reuse && reuse(candidate)) {
            break;
        }
        candidate = folder / (stem + " " + std::to_string(n) + extension);
    }
    return candidate;
}

fs::path tasksFolder() {
    return AppPaths::current().applicationSupport() / "Tasks";
}

std::vector<TaskResult> saveable(const std::vector<TaskResult>& results, const fs::path& tasks) {
    std::vector<TaskResult> out;
    for (const auto& result : results) {
        if (savedPlace(result, tasks)) {
            out.push_back(result);
        }
    }
    return out;
}

Saved save(const std::vector<TaskResult>& results, const fs::path& target, const fs::path& tasks) {
    Saved saved;
    std::error_code ignored;
    const fs::path targetPath = realPath(target).value_or(fs::weakly_canonical(target, ignored));
    std::set<std::string> locations;
    for (const auto& result : results) {
        if (savedPlace(result, tasks)) {
            locations.insert(result.location->string());
        }
    }
    for (const auto& result : results) {
        if (!result.location || !locations.contains(result.location->string())) {
            saved.results.push_back(result);
            continue;
        }
        const auto place = realPath(result.location->filePath());
        if (!place || isInside(*place, targetPath)) {
            saved.results.push_back(result);
            continue;
        }
        const fs::path copy =
            freeName(targetPath, fs::path(result.location->filePath()).filename());
        if (!copyItem(*place, copy)) {
            saved.results.push_back(result);
            continue;
        }
        TaskResult moved = result;
        moved.location = Url::fromFilePath(copy.string());
        saved.results.push_back(std::move(moved));
        ++saved.count;
    }
    return saved;
}

}  // namespace tovin::ResultSaving
