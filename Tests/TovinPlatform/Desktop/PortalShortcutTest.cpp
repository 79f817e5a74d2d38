#include "TovinPlatform/Desktop/PortalShortcut.h"

#include <gtest/gtest.h>

#include <map>

namespace tovin {
namespace {

TEST(PortalShortcutTest, ChordsInThePortalsSpellingAndTheSessionsThatUseIt) {
    EXPECT_EQ(PortalShortcut::trigger("Ctrl+Alt+Space"), "CTRL+ALT+space");
    EXPECT_EQ(PortalShortcut::trigger("Alt+Space"), "ALT+space");
    EXPECT_EQ(PortalShortcut::trigger("Shift+Super+K"), "SHIFT+LOGO+k");

    struct Case {
        std::map<std::string, std::string> environment;
        bool portal;
    };
    const Case cases[] = {
        // KDE Plasma, on Wayland or X11: its own shortcuts, through the portal.
        {{{"XDG_CURRENT_DESKTOP", "KDE"}, {"XDG_SESSION_TYPE", "wayland"}}, true},
        {{{"XDG_CURRENT_DESKTOP", "KDE"}, {"DISPLAY", ":0"}}, true},
        // GNOME has its custom shortcuts, whatever else the session says.
        {{{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false},
        // Another Wayland desktop: the portal, where it offers the shortcuts.
        {{{"XDG_CURRENT_DESKTOP", "sway"}, {"WAYLAND_DISPLAY", "wayland-1"}}, true},
        // X11 elsewhere: the key grab.
        {{{"DISPLAY", ":1"}}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        const DesktopEntries::Environment environment = [&](const std::string& name) {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? std::nullopt
                                                : std::optional<std::string>(found->second);
        };
        EXPECT_EQ(PortalShortcut::sessionUsesPortal(environment), c.portal) << c.environment.size();
    }
}

}  // namespace
}  // namespace tovin
