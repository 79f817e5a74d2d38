#include "Support/FakeFileInspector.h"

#include <functional>

#include "TovinPlatform/Concurrency/Cancelled.h"

namespace tovin::test {

namespace {

std::string withSlash(std::string folder) {
    if (!folder.ends_with('/')) {
        folder.push_back('/');
    }
    return folder;
}

}  // namespace

FakeFileInspector::FakeFileInspector(std::map<std::string, std::string> files)
    : files_(std::move(files)) {}

void FakeFileInspector::put(const std::string& path, std::string content) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(content);
}

void FakeFileInspector::remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    files_.erase(path);
}

void FakeFileInspector::refuse(const std::string& path) {
    std::lock_guard lock(mutex_);
    refused_.push_back(path);
}

std::vector<std::string> FakeFileInspector::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

void FakeFileInspector::ask(const std::string& path) {
    asked_.push_back(path);
    for (const auto& refused : refused_) {
        if (path == refused || path.starts_with(withSlash(refused))) {
            throw FakeFileError("Not allowed: " + path);
        }
    }
}

std::vector<std::string> FakeFileInspector::below(const std::string& folder,
                                                  bool directOnly) const {
    const std::string prefix = withSlash(folder);
    std::vector<std::string> paths;
    for (const auto& [path, content] : files_) {
        if (path.starts_with(prefix) &&
            (!directOnly || path.find('/', prefix.size()) == std::string::npos)) {
            paths.push_back(path);
        }
    }
    return paths;  // std::map keeps them sorted
}

std::vector<std::string> FakeFileInspector::listFiles(const std::string& folder,
                                                      std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    ask(folder);
    return below(folder, false);
}

std::string FakeFileInspector::fileText(const std::string& path, std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    ask(path);
    auto it = files_.find(path);
    if (it == files_.end()) {
        throw FakeFileError("No such file: " + path);
    }
    return it->second;
}

std::map<std::string, std::string> FakeFileInspector::fileDigests(const std::string& folder,
                                                                  std::stop_token stop) {
    throwIfStopped(stop);
    std::lock_guard lock(mutex_);
    ask(folder);
    std::map<std::string, std::string> digests;
    for (const auto& path : below(folder, true)) {
        const std::string& content = files_.at(path);
        digests[path] = std::to_string(std::hash<std::string>{}(content)) + "-" +
                        std::to_string(content.size());
    }
    return digests;
}

}  // namespace tovin::test
