#include "TovinInfer/Models/SavedStarts.h"

#include <sys/stat.h>

#include <set>
#include <string>
#include <system_error>

#include "TovinInfer/Engine/LlamaEngine.h"
#include "TovinInfer/Models/ModelDownloader.h"

namespace tovin::SavedStarts {

namespace fs = std::filesystem;

namespace {

// Calls `visit` with the lstat of every item below `item` (or of `item` itself when it is not a
// folder). Links are not followed.
template <class Visit>
void walkSavedStart(const fs::path& item, Visit&& visit) {
    struct stat own {};
    if (::lstat(item.c_str(), &own) != 0) {
        return;
    }
    if (!S_ISDIR(own.st_mode)) {
        visit(own);
        return;
    }
    std::error_code code;
    fs::recursive_directory_iterator walk(item, code);
    if (code) {
        return;
    }
    for (auto it = fs::begin(walk); it != fs::end(walk); it.increment(code)) {
        if (code) {
            break;
        }
        struct stat found {};
        if (::lstat(it->path().c_str(), &found) == 0) {
            visit(found);
        }
    }
}

}  // namespace

fs::path folder() {
    return LlamaEngine::savedStartsFolder();
}

Time lastUse(const fs::path& item) {
    Time newest = Time::min();
    walkSavedStart(item, [&](const struct stat& found) {
        const auto when = Time(std::chrono::duration_cast<Time::duration>(
            std::chrono::seconds(found.st_mtim.tv_sec) +
            std::chrono::nanoseconds(found.st_mtim.tv_nsec)));
        newest = std::max(newest, when);
    });
    return newest;
}

std::int64_t size(const fs::path& item) {
    std::int64_t bytes = 0;
    walkSavedStart(item, [&](const struct stat& found) {
        if (S_ISREG(found.st_mode)) {
            bytes += static_cast<std::int64_t>(found.st_size);
        }
    });
    return bytes;
}

void trim(const fs::path& serving, const fs::path& in, Time now) {
    std::set<std::string> served;
    for (const fs::path& entry : ModelDownloader::savedStarts(serving, in)) {
        served.insert(entry.filename().string());
    }
    std::vector<fs::path> items;
    std::error_code code;
    fs::directory_iterator listing(in, code);
    if (code) {
        return;
    }
    for (auto it = fs::begin(listing); it != fs::end(listing); it.increment(code)) {
        if (code) {
            break;
        }
        items.push_back(it->path());
    }
    for (const fs::path& item : items) {
        const std::string name = item.filename().string();
        bool drop = false;
        if (name.ends_with(".new")) {
            drop = true;
        } else if (served.contains(name)) {
            drop = size(item) > servedLimit;
        } else {
            const Time used = lastUse(item);
            drop = used == Time::min() || used < now - unusedLimit;
        }
        if (drop) {
            std::error_code ignored;
            fs::remove_all(item, ignored);
        }
    }
}

}  // namespace tovin::SavedStarts
