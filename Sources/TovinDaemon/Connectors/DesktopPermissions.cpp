#include "TovinDaemon/Connectors/DesktopPermissions.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "TovinDaemon/Gates/Vocabulary.h"
#include "TovinPlatform/Desktop/AccessibilityBus.h"
#include "TovinPlatform/Text/Split.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {

namespace {

std::mutex& refusalMutex() {
    static std::mutex mutex;
    return mutex;
}
bool refusedAccessibility = false;  // guarded by refusalMutex()

}  // namespace

bool DesktopPermissions::accessibilityRefused() {
    std::lock_guard lock(refusalMutex());
    return refusedAccessibility;
}

void DesktopPermissions::setAccessibilityRefused(bool refused) {
    std::lock_guard lock(refusalMutex());
    refusedAccessibility = refused;
}

DesktopPermissions DesktopPermissions::given(bool accessibilityBusOn) {
    return {accessibilityBusOn || !accessibilityRefused(), true, true};
}

DesktopPermissions DesktopPermissions::current() {
    return given(accessibilityBusEnabled());
}

std::vector<ConnectorTool> DesktopPermissions::usable(
    const std::vector<ConnectorTool>& tools) const {
    std::vector<ConnectorTool> kept;
    for (const ConnectorTool& tool : tools) {
        if ((tool.connector == "mac-apps" && !accessibility) ||
            (tool.connector == "calendar" && !calendar) ||
            (tool.connector == "reminders" && !reminders)) {
            continue;
        }
        kept.push_back(tool);
    }
    return kept;
}

std::vector<std::string> DesktopPermissions::missing(
    const std::vector<ConnectorTool>& tools) const {
    const auto uses = [&](std::string_view connector) {
        return std::any_of(tools.begin(), tools.end(),
                           [&](const ConnectorTool& tool) { return tool.connector == connector; });
    };
    std::vector<std::string> names;
    if (!accessibility && uses("mac-apps")) {
        names.emplace_back("Accessibility");
    }
    if (!calendar && uses("calendar")) {
        names.emplace_back("Calendar");
    }
    if (!reminders && uses("reminders")) {
        names.emplace_back("Reminders");
    }
    return names;
}

std::vector<std::string> InstalledApps::read(const DesktopEntries::Environment& environment) {
    std::set<std::string> found;
    for (const DesktopEntries::ListedApp& app : DesktopEntries::listApps(environment)) {
        const std::string& name = app.name;
        if (text::utf16Length(name) < 3 || name == "Tovin") {
            continue;
        }
        found.insert(name);
        if (name.starts_with("Microsoft ")) {
            const std::vector<std::string> pieces = text::split(name, " ", false);
            if (!pieces.empty() && text::utf16Length(pieces.back()) >= 3) {
                found.insert(pieces.back());
            }
        }
    }
    return {found.begin(), found.end()};
}

std::vector<std::string> InstalledApps::names() {
    // Read again when an applications folder changed: an app installed while Tovin runs counts.
    static std::mutex mutex;
    static std::optional<std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>>>
        readAt;
    static std::vector<std::string> installed;
    const auto environment = DesktopEntries::processEnvironment();
    auto now = DesktopEntries::folderTimes(environment);
    {
        std::lock_guard lock(mutex);
        if (readAt == now) {
            return installed;
        }
    }
    std::vector<std::string> fresh = read(environment);
    std::lock_guard lock(mutex);
    readAt = std::move(now);
    installed = fresh;
    return fresh;
}

bool InstalledApps::mentioned(std::string_view text, const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return Vocabulary::mentions(text, name); });
}

}  // namespace tovin
