#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TovinPlatform/Desktop/DesktopEntries.h"

// GNOME's keyboard shortcuts, where a program's own global key lives on GNOME: a custom shortcut
// of the settings daemon (org.gnome.settings-daemon.plugins.media-keys "custom-keybindings"),
// which runs a command when its keys are pressed anywhere, on Wayland as on X11; and the desktop's
// own shortcuts (the window manager's, the shell's, the settings daemon's), which a key may
// already be taken by. Read and written through GSettings; a schema that is not installed counts
// as no GNOME (GSettings would abort the process on it). Any thread may call; each call reads
// afresh.
namespace tovin::GnomeShortcuts {

// Whether this session is GNOME's and keeps its custom shortcuts: XDG_CURRENT_DESKTOP names
// GNOME and the settings daemon's schemas are installed.
bool available(
    const DesktopEntries::Environment& environment = DesktopEntries::processEnvironment());

// GNOME's spelling of a key chord as Tovin shows it: "Alt+Space" → "<Alt>space",
// "Ctrl+Alt+Space" → "<Control><Alt>space", "Shift+Super+K" → "<Shift><Super>k".
std::string accelerator(std::string_view chord);

// The desktop's own shortcut that `accelerator` is set to, as "schema key" ("activate-window-menu"
// of org.gnome.desktop.wm.keybindings for "<Alt>space"); nothing when the desktop keeps none.
// Tovin's own custom shortcut is not the desktop's.
std::optional<std::string> holder(const std::string& accelerator);

// The custom shortcut `name` (its own settings path, derived from `id`) set to run `command` on
// `accelerator`, and listed among the custom shortcuts; replaced when it was there. False when
// GNOME's settings cannot be written (no GNOME, no settings store).
bool install(std::string_view id, const std::string& name, const std::string& command,
             const std::string& accelerator);

}  // namespace tovin::GnomeShortcuts
