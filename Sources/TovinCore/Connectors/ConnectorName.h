#pragma once

#include <optional>
#include <string>
#include <string_view>

// What people and models call a connector whose stored id says something else. The desktop-apps
// connector keeps the id its first release stored, "mac-apps", in the connector list and in every
// call; everywhere it is read it is "Desktop Apps". Pure; any thread.
namespace tovin::ConnectorName {

inline constexpr std::string_view desktopAppsId = "mac-apps";
inline constexpr std::string_view desktopApps = "Desktop Apps";
// What a model reads before the desktop-apps tools' names ("desktop-apps__look_at_app").
inline constexpr std::string_view desktopAppsTools = "desktop-apps";

// The name to show for `connector` instead of its own words, or nothing when its own words do.
inline std::optional<std::string> fixed(std::string_view connector) {
    if (connector == desktopAppsId) {
        return std::string(desktopApps);
    }
    return std::nullopt;
}

}  // namespace tovin::ConnectorName
