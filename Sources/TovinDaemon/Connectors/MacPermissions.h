#pragma once

#include <string>
#include <vector>

#include "TovinCore/Connectors/ConnectorTool.h"

namespace tovin {

// Which of the desktop permissions that three built-in connectors need the app has now: the apps
// connector ("mac-apps") needs the accessibility bus, the calendar and reminders connectors need
// the person's calendar store. A snapshot; take a new one with `current` whenever the state
// matters. Pure apart from `current`; any thread.
struct MacPermissions {
    bool accessibility = true;
    bool calendar = true;
    bool reminders = true;

    // The state now. Until the connectors report a refusal, every permission counts as given.
    static MacPermissions current();

    // The tools that can work, in their order; tools of other connectors are always kept.
    std::vector<ConnectorTool> usable(const std::vector<ConnectorTool>& tools) const;
    // The names of the permissions the tools need and lack: "Accessibility", "Calendar",
    // "Reminders", in that order, each at most once.
    std::vector<std::string> missing(const std::vector<ConnectorTool>& tools) const;

    friend bool operator==(const MacPermissions&, const MacPermissions&) = default;
};

// The apps installed on this computer, by name, for telling whether a request names one.
namespace InstalledApps {
// The installed app names, sorted, once each. Empty until the apps connector lists them.
std::vector<std::string> names();
// Whether `text` names one of `names` as whole words.
bool mentioned(std::string_view text, const std::vector<std::string>& names);
}  // namespace InstalledApps

// The catalogue of apps that can be connected.
namespace AppCatalog {
// Whether `text` names an app of the catalogue. Nothing is named until the catalogue is filled.
bool mentioned(std::string_view text);
}  // namespace AppCatalog

}  // namespace tovin
