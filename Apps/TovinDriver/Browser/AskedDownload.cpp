#include "Browser/AskedDownload.h"

#include <sys/stat.h>

#include <system_error>

namespace tovin::driver {

namespace fs = std::filesystem;

namespace {

// The browser's own name for the file, as one plain file name; "download" when it gives none.
std::string askedFileName(const std::string& suggested) {
    std::string name = fs::path(suggested).filename().string();
    if (name.empty() || name == "." || name == ".." || name.front() == '.') {
        name = "download" + name;
    }
    return name;
}

// `name` in `folder`, numbered as the browser numbers a name taken already ("bill (1).pdf").
fs::path askedFreePath(const fs::path& folder, const std::string& name) {
    std::error_code error;
    fs::path path = folder / name;
    const fs::path stem = fs::path(name).stem();
    const fs::path extension = fs::path(name).extension();
    for (int n = 1; fs::exists(fs::symlink_status(path, error)) && n < 1000; ++n) {
        path = folder / (stem.string() + " (" + std::to_string(n) + ")" + extension.string());
    }
    return path;
}

}  // namespace

fs::path AskedDownload::allow(const fs::path& folder, const std::string& address) {
    std::lock_guard lock(mutex_);
    allowed_ = true;
    folder_ = folder;
    staging_ = folder / stagingName;
    address_ = address;
    reached_.clear();
    requests_.clear();
    if (!address.empty()) {
        reached_.insert(address);
    }
    asked_.reset();
    std::error_code error;
    fs::create_directory(staging_, error);
    ::chmod(staging_.c_str(), 0700);
    return staging_;
}

std::vector<std::string> AskedDownload::end() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> running(running_.begin(), running_.end());
    allowed_ = false;
    if (!staging_.empty()) {
        std::error_code error;
        fs::remove_all(staging_, error);
    }
    return running;
}

bool AskedDownload::allowed() const {
    std::lock_guard lock(mutex_);
    return allowed_;
}

void AskedDownload::requested(const std::string& request, const std::string& url, bool redirected) {
    std::lock_guard lock(mutex_);
    if (!allowed_ || address_.empty() || requests_.size() > 256) {
        return;
    }
    if (!redirected && url == address_) {
        requests_.insert(request);
    } else if (redirected && requests_.contains(request)) {
        reached_.insert(url);
    }
}

bool AskedDownload::begins(const std::string& guid, const std::string& url,
                           const std::string& name) {
    std::lock_guard lock(mutex_);
    if (!allowed_ || names_.size() > 256) {
        return false;
    }
    names_[guid] = name;
    running_.insert(guid);
    const bool asked = !asked_ && (address_.empty() || reached_.contains(url));
    if (asked) {
        asked_ = guid;
    }
    return asked;
}

void AskedDownload::progressed(const std::string& guid, const std::string& state) {
    std::lock_guard lock(mutex_);
    if (state == "inProgress" || !running_.contains(guid)) {
        return;
    }
    running_.erase(guid);
    if (state == "completed" && asked_ == guid && !staging_.empty()) {
        std::error_code error;
        const fs::path saved = askedFreePath(folder_, askedFileName(names_[guid]));
        fs::rename(staging_ / guid, saved, error);
        ::chmod(saved.c_str(), 0600);
    } else {
        removeStaged(guid);
    }
    names_.erase(guid);
}

void AskedDownload::removeStaged(const std::string& guid) {
    if (staging_.empty() || guid.empty() || guid.find('/') != std::string::npos) {
        return;
    }
    std::error_code error;
    fs::remove(staging_ / guid, error);
    fs::remove(staging_ / (guid + ".crdownload"), error);
}

}  // namespace tovin::driver
