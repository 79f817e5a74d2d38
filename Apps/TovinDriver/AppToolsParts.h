#pragma once

// What the files of the app tools share: the accessibility state, the desktop entries and
// processes, and the helpers that AppTools.cpp calls. The AT-SPI helpers and the tree read are
// defined in AppToolsAtspi.cpp, the entries and processes in AppToolsEntries.cpp; private to the
// driver.

#include <atspi/atspi.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "A11yReader.h"
#include "AppTools.h"
#include "X11Desktop.h"

namespace tovin::driver {

// The last tree read of one window, handed out again while its app reports no change.
struct AppsKeptTree {
    std::int64_t pid = 0;
    std::uint64_t window = 0;
    int maxElements = 0;
    std::string bus;
    nlohmann::json elements;
    std::string outline;
};

struct AccessibleApps::State {
    bool initialised = false;
    A11yReader reader;
    // The objects handed out as element tokens.
    std::map<std::string, A11yRef> tokens;
    std::optional<AppsKeptTree> kept;
    // The apps (by bus name) that reported a change since their tree was kept.
    std::set<std::string> changed;
    AtspiEventListener* listener = nullptr;
};

struct AppsEntry {
    std::string id, name, exec, wmClass;
    std::filesystem::path file;
};

struct AppsProcess {
    std::int64_t pid = 0;
    std::string launchedFile;  // GIO_LAUNCHED_DESKTOP_FILE
    std::string program;       // the file name of its executable
};

// The accessibility bus (AppToolsAtspi.cpp).
bool accessibilityReachable();
AtspiAccessible* appsFindApplication(std::int64_t pid);
std::optional<int> appsPressAction(const std::vector<std::string>& names);
AtspiAccessible* appsFrameFor(AtspiAccessible* app, const WindowInfo& window);
void appsPress(AtspiAccessible* object, X11Input& input);
AtspiAccessible* appsFindRole(AtspiAccessible* root, std::string_view role, int limit = 2000);
AtspiAccessible* appsMenuChild(AtspiAccessible* menu, const std::string& title);
AppsKeptTree appsReadTree(AccessibleApps::State& state, const std::string& bus,
                          const WindowInfo& window, int maxElements);

// Desktop entries and processes (AppToolsEntries.cpp).
std::vector<AppsEntry> appsListEntries();
std::vector<AppsProcess> appsListProcesses();
std::optional<std::int64_t> appsRunningPid(const AppsEntry& entry,
                                           const std::vector<AppsProcess>& processes,
                                           const std::map<std::int64_t, std::string>& classes);

}  // namespace tovin::driver
