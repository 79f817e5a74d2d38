#pragma once

#include <map>
#include <stop_token>
#include <string>
#include <vector>

namespace tovin {

// A view of the files a task may use, in the virtual paths that planners write ("~/Shared/…").
// The implementation decides which folders are reachable and how much it reads; a path it
// refuses fails the call with its own error.
//
// Threads: every call blocks until done and may come from any thread.
// Cancellation: a stop request through `stop` ends a waiting call with Cancelled. Any other
// failure throws an error derived from Error.
class FileInspector {
  public:
    virtual ~FileInspector() = default;

    // The paths of the files in `folder`.
    virtual std::vector<std::string> listFiles(const std::string& folder, std::stop_token stop) = 0;

    // The content of the file at `path` as text.
    virtual std::string fileText(const std::string& path, std::stop_token stop) = 0;

    // Each file's path in `folder` mapped to a digest of its content, so that a caller can tell
    // which files changed between two calls.
    virtual std::map<std::string, std::string> fileDigests(const std::string& folder,
                                                           std::stop_token stop) = 0;

  protected:
    FileInspector() = default;
    FileInspector(const FileInspector&) = default;
    FileInspector& operator=(const FileInspector&) = default;
};

}  // namespace tovin
