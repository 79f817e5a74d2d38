#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "TovinPlatform/Defaults/UserDefaults.h"

namespace tovin {

// The user defaults kept in one typed JSON file, by default
// AppPaths::current().config() / "defaults.json" ($XDG_CONFIG_HOME/tovin/defaults.json).
//
// Reading: the file is read once, on first use, and cached; changes made to it by other processes
// afterwards are not seen (the app runs as a single instance). A file that cannot be parsed is
// copied to "defaults.json.bad-<UTC time>" before anything can overwrite it, and the defaults
// start empty; a folder, a device, a FIFO or a file larger than `mostBytes` in its place is moved
// there whole, never read. Either is said to the person (StoreNotices::preferences). A file that
// cannot even be read (no permission) is never overwritten: the defaults start empty and every
// change is kept for this run only, each `set` throwing FileError.
//
// Writing: every change is written through before `set`/`remove` returns (atomically, the file
// 0600, its folder made 0700 when missing), so nothing is lost when the process ends. Writes are
// serialised and always write the newest state, so the file never goes back to an older state;
// a writer that finds its change already written by a later one skips its own write. When the
// file cannot be written, the change stays in force for this run, `set`/`remove` throw FileError
// and the person is told why, once (StoreNotices::unsavedPreferences, cleared by the next write
// that works); the next successful write carries the change.
//
// Thread safety: any thread. The state lock is never held across file I/O; a separate lock
// orders the writes.
class FileUserDefaults final : public UserDefaults {
  public:
    static constexpr const char* fileName = "defaults.json";
    // The largest file read as the defaults: far more than the preferences ever take.
    static constexpr std::size_t mostBytes = 8 * 1024 * 1024;

    // At the default place, with no launch arguments.
    FileUserDefaults();
    explicit FileUserDefaults(std::filesystem::path file);
    // `arguments`: the argument domain, as made by parseLaunchArguments.
    FileUserDefaults(std::filesystem::path file, const nlohmann::json& arguments);
    ~FileUserDefaults() override;

    const std::filesystem::path& file() const;

  protected:
    std::optional<nlohmann::json> load(const std::string& key) const override;
    StoreResult store(const std::string& key, const nlohmann::json* value) override;

  private:
    struct State;

    void loadOnce() const;
    void writeThrough(std::uint64_t generation);

    std::unique_ptr<State> state_;
};

}  // namespace tovin
