#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovin::driver {

// The one download a download step asked for, while the app allows downloads for the step: the
// file at the address the step's link names (or where that address sent its request on to), or
// without a link the first download to begin. The browser saves every download under its id in
// a hidden folder of the step's folder; the asked one is moved into the folder under its own
// name once complete, every other is cancelled and whatever it wrote removed, so a file the page
// starts meanwhile never lands beside it.
//
// Threads: the browser's events come on its connection's thread, the rest on the tool thread;
// all under one mutex. File work is a rename or a removal, done on the thread that learns of it.
class AskedDownload {
  public:
    // The hidden folder downloads are saved in, below the step's folder.
    static constexpr const char* stagingName = ".tovin-downloads";

    // Downloads are allowed into `folder` for the link to `address` (empty: not a link). Makes
    // the hidden folder (0700) and returns it.
    std::filesystem::path allow(const std::filesystem::path& folder, const std::string& address);
    // Downloads are no longer allowed: the downloads still running, to be cancelled; what they
    // and any other download left in the hidden folder is removed, and the folder too.
    std::vector<std::string> end();
    bool allowed() const;

    // A request of the page went out (to `url`; `redirected` when it was sent on from an earlier
    // address of the same request).
    void requested(const std::string& request, const std::string& url, bool redirected);
    // A download begins: whether it is the asked one. Another is to be cancelled.
    bool begins(const std::string& guid, const std::string& url, const std::string& name);
    // A download's state changed ("inProgress", "completed", "canceled").
    void progressed(const std::string& guid, const std::string& state);

  private:
    void removeStaged(const std::string& guid);

    mutable std::mutex mutex_;
    bool allowed_ = false;
    std::filesystem::path folder_;
    std::filesystem::path staging_;
    std::string address_;
    std::set<std::string> reached_;             // the address and where its requests went on to
    std::set<std::string> requests_;            // the ids of the requests that started at it
    std::optional<std::string> asked_;          // the asked download's id, once it began
    std::map<std::string, std::string> names_;  // download id → its suggested name
    std::set<std::string> running_;             // the downloads not yet completed or cancelled
};

}  // namespace tovin::driver
