#pragma once

#include <optional>
#include <string>

#include "TovinPlatform/Desktop/DesktopEntries.h"

namespace tovin {

// The display system a Chromium of ours draws on, chosen from the session rather than left to
// Chromium's own guess: Debian's Chromium follows XDG_SESSION_TYPE, and on a Wayland session
// started without WAYLAND_DISPLAY (an app run on XWayland) it ends at once. X11 wherever there is
// an X display — an X11 session, or a Wayland session's XWayland — because only there can a window
// open without taking the focus: a Wayland compositor (GNOME's mutter among them) puts every new
// native window in front of the person's, while an X11 window shown inactive opens behind the
// focused one; its place beside Tovin's window can be asked for there too. Native Wayland only on
// a Wayland session without XWayland. Nothing of the browser's work needs either: it is driven
// over DevTools, its window found and placed through DevTools' own window calls. Any thread may
// call it.
//
// The flag to start Chromium with: "--ozone-platform=x11" or "--ozone-platform=wayland"; nothing
// without a display of either kind.
std::optional<std::string> browserPlatformFlag(
    const DesktopEntries::Environment& environment = DesktopEntries::processEnvironment());

// Whether that flag puts the browser on Wayland, where a window's place is the compositor's alone.
bool browserOnWayland(
    const DesktopEntries::Environment& environment = DesktopEntries::processEnvironment());

}  // namespace tovin
