#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tovin {

// The files below a folder as the agent's look lists them, kept between looks. A folder is read
// again only when its modification time moved (an entry was added, removed or renamed in it) or
// is too close to when it was read to tell (file times are coarse: within two seconds it is read
// again), so a look over folders that did not change costs one status read per folder, not a
// listing of every file. The folders of the last walks of the last few roots are kept.
//
// Threads: any; walks take turns (one mutex, held while a walk runs).
class WalkedFolders {
  public:
    // One folder's entries as a walk reads them: names not beginning with ".", regular files and
    // folders (not packages), in name order; links are never followed, and an unreadable folder
    // has none.
    struct Entry {
        std::string name;
        bool folder = false;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    static std::vector<Entry> entries(const std::filesystem::path& folder);

    // The regular files below `folder`, at most `depth` levels down, in name order folder by
    // folder (what PersonFiles::walk gives), as paths from `folder` ("a/b.txt"), from the
    // listings kept where a folder did not change. While no folder changed, the same list as the
    // walk before, so that what is made of it can be kept too.
    using Files = std::shared_ptr<const std::vector<std::string>>;
    Files files(const std::filesystem::path& folder, int depth);

    // The roots whose folders are kept; one more forgets the one walked longest ago.
    static constexpr std::size_t keptRoots = 16;

  private:
    struct Listed {
        dev_t device = 0;
        ino_t inode = 0;
        timespec modified{};
        timespec read{};
        std::vector<Entry> entries;
    };
    struct Root {
        std::map<std::string, Listed> folders;
        Files files;
        std::uint64_t used = 0;
    };
    struct Walk {
        Root& before;
        Root now;
        bool changed = false;
    };

    // Brings the listings of `folder` and the folders below it up to date.
    void check(const std::filesystem::path& folder, int level, int depth, Walk& walk);
    // The files of the listings of `root`, as paths from it.
    static void gather(const Root& root, const std::filesystem::path& folder,
                       const std::string& below, std::vector<std::string>& found);

    std::mutex mutex_;
    std::map<std::pair<std::string, int>, Root> roots_;
    std::uint64_t walks_ = 0;
};

}  // namespace tovin
