#pragma once

#include <string>
#include <vector>

#include "TovinCore/Connectors/ConnectorTool.h"
#include "TovinDaemon/Connectors/AppCatalog.h"
#include "TovinPlatform/Desktop/DesktopEntries.h"

namespace tovin {

// Which of the desktop permissions that three built-in connectors need the app has now: the apps
// connector ("mac-apps") needs the accessibility bus, the calendar and reminders connectors need
// the person's calendar store. A snapshot; take a new one with `current` whenever the state
// matters. Pure apart from `current`; any thread.
struct DesktopPermissions {
    bool accessibility = true;
    bool calendar = true;
    bool reminders = true;

    // The state now. Accessibility counts as given when the accessibility bus is on, and
    // otherwise until the apps connector records that it was refused; nothing on Linux refuses
    // calendar access.
    static DesktopPermissions current();
    // The state for an accessibility bus that is on or off.
    static DesktopPermissions given(bool accessibilityBusOn);

    // Whether the apps connector found that it may not use accessibility; it sets this from its
    // driver's permission check. Any thread.
    static bool accessibilityRefused();
    static void setAccessibilityRefused(bool refused);

    // The tools that can work, in their order; tools of other connectors are always kept.
    std::vector<ConnectorTool> usable(const std::vector<ConnectorTool>& tools) const;
    // The names of the permissions the tools need and lack: "Accessibility", "Calendar",
    // "Reminders", in that order, each at most once.
    std::vector<std::string> missing(const std::vector<ConnectorTool>& tools) const;

    friend bool operator==(const DesktopPermissions&, const DesktopPermissions&) = default;
};

// The apps installed on this computer, by name, for telling whether a request names one.
namespace InstalledApps {
// The installed app names, sorted, once each, from the desktop's app entries; read again only when
// an applications folder changed since (an app installed while Tovin runs counts). Safe from any
// thread.
std::vector<std::string> names();
// The same, read now from the entries `environment` points to.
std::vector<std::string> read(const DesktopEntries::Environment& environment);
// Whether `text` names one of `names` as whole words.
bool mentioned(std::string_view text, const std::vector<std::string>& names);
}  // namespace InstalledApps

}  // namespace tovin
