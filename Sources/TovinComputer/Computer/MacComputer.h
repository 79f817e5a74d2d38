#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovin {

// The computer the agent acts on: one Chromium on a private profile, reached through the
// computer-use driver. This part holds what it does to the profile on disk and to browsers left
// over from earlier runs.
class MacComputer {
  public:
    // The marker the driver writes into every profile folder it made.
    static constexpr const char* profileMarker = ".tovin-driver-owned-profile.json";

    // The driver-made profile: "TovinDriver/BrowserProfiles/<name>" beside the app's own data
    // folder. Does not touch the disk.
    static std::filesystem::path profileFolder(const std::string& name);
    // Whether the driver has made (and marked) that profile.
    static bool profileExists(const std::string& name);

    // Rewrites the profile's "Default/Preferences" so the browser saves downloads into
    // `downloads` without asking and shows no prompts that would stand in the agent's way; every
    // other preference keeps its value. With `fresh` the profile's browsing state ("Default") is
    // deleted first. Throws FileError when a folder can't be made or the file can't be written
    // (the old file then stays as it was).
    static void prepareProfile(const std::filesystem::path& folder,
                               const std::filesystem::path& downloads, bool fresh);
    static void prepareProfile(const std::string& name, const std::filesystem::path& downloads,
                               bool fresh);

    // Runs the process lister with the arguments given and gives its standard output; nothing
    // when it can't be started.
    using ProcessLister = std::function<std::string(const std::vector<std::string>& arguments)>;
    static ProcessLister systemLister();

    // The ids of this user's processes whose whole command line matches `pattern` (an extended
    // regular expression), in the lister's order. Never fails: an empty list when the lister
    // can't run.
    static std::vector<int> leftovers(const std::string& pattern,
                                      const ProcessLister& lister = systemLister());
    // Browsers the driver started on the profile `name`.
    static std::vector<int> leftoverBrowsers(const std::string& name,
                                             const ProcessLister& lister = systemLister());
    // The process ids in a lister's output: one decimal number per line, other lines skipped.
    static std::vector<int> processIds(std::string_view output);
};

}  // namespace tovin
