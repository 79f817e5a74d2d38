#pragma once

#include <optional>
#include <string>

#include "TovinPlatform/Desktop/DesktopEntries.h"

namespace tovin {

// The display system a Chromium of ours draws on, chosen from the session rather than left to
// Chromium's own guess: Debian's Chromium follows XDG_SESSION_TYPE, and on a Wayland session
// started without WAYLAND_DISPLAY (an app run on XWayland) it ends at once. A Wayland session
// gets a native Wayland window; an X11 display (Xvfb, X11 session, XWayland alone) an X11 one.
// Nothing of the browser's work needs either: it is driven over DevTools, its window found and
// placed through DevTools' own window calls. Any thread may call it.
//
// The flag to start Chromium with: "--ozone-platform=wayland" or "--ozone-platform=x11"; nothing
// without a display of either kind.
std::optional<std::string> browserPlatformFlag(
    const DesktopEntries::Environment& environment = DesktopEntries::processEnvironment());

// Whether that flag puts the browser on Wayland, where a window's place is the compositor's alone.
bool browserOnWayland(
    const DesktopEntries::Environment& environment = DesktopEntries::processEnvironment());

}  // namespace tovin
