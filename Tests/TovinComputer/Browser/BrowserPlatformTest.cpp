#include "TovinComputer/Browser/BrowserPlatform.h"

#include <gtest/gtest.h>

#include <map>

namespace tovin {
namespace {

TEST(BrowserPlatformTest, TheBrowserDrawsOnTheDisplaySystemTheSessionHas) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::optional<std::string> flag;
    };
    const std::vector<Case> cases = {
        // GNOME or KDE on Wayland with XWayland: an X11 window, which can open behind Tovin's.
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, "--ozone-platform=x11"},
        // A Wayland session without XWayland: a native window.
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, "--ozone-platform=wayland"},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ""}}, "--ozone-platform=wayland"},
        // The app on XWayland in a Wayland session: X11, whatever XDG_SESSION_TYPE says.
        {{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}}, "--ozone-platform=x11"},
        {{{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":1"}}, "--ozone-platform=x11"},
        {{{"XDG_SESSION_TYPE", "tty"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        const DesktopEntries::Environment environment = [&](const std::string& name) {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? std::nullopt
                                                : std::optional<std::string>(found->second);
        };
        EXPECT_EQ(browserPlatformFlag(environment), c.flag) << c.flag.value_or("none");
        EXPECT_EQ(browserOnWayland(environment), c.flag == "--ozone-platform=wayland");
    }
}

}  // namespace
}  // namespace tovin
