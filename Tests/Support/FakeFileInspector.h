#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "TovinCore/Agent/FileInspector.h"
#include "TovinPlatform/Core/Error.h"

namespace tovin::test {

// Files held in memory under the virtual paths planners write ("~/Shared/Reports/q1.csv").
//
// `listFiles` gives every file below the folder (at any depth), sorted; `fileDigests` gives the
// folder's own files only, each with a digest that changes whenever its content does; `fileText`
// gives a file's content. A folder without files gives none. A file that is not there, or any path
// at or below one given to `refuse` (as the real inspector refuses paths outside the task's
// folders), fails with FakeFileError. Every path asked for is recorded.
//
// Safe to change from the test while a task thread reads. A stop request makes every call throw
// Cancelled before it does anything.
class FakeFileInspector : public FileInspector {
  public:
    FakeFileInspector() = default;
    explicit FakeFileInspector(std::map<std::string, std::string> files);

    void put(const std::string& path, std::string content);
    void remove(const std::string& path);
    void refuse(const std::string& path);

    // The folders and paths asked for, in call order.
    std::vector<std::string> asked() const;

    std::vector<std::string> listFiles(const std::string& folder, std::stop_token stop) override;
    std::string fileText(const std::string& path, std::stop_token stop) override;
    std::map<std::string, std::string> fileDigests(const std::string& folder,
                                                   std::stop_token stop) override;

  private:
    // Records the ask; throws when `path` is refused.
    void ask(const std::string& path);
    // The files below `folder`, sorted (direct children only when `directOnly`).
    std::vector<std::string> below(const std::string& folder, bool directOnly) const;

    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::vector<std::string> refused_;
    std::vector<std::string> asked_;
};

class FakeFileError : public Error {
  public:
    using Error::Error;
};

}  // namespace tovin::test
