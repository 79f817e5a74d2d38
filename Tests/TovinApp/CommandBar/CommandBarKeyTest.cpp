#include "TovinApp/CommandBar/CommandBarKey.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

// The way the command bar's key goes by the session: GNOME's custom shortcut, the desktop
// portal's shortcut (KDE Plasma, other Wayland desktops), the X11 grab, or none.
TEST(CommandBarKeyTest, TheKeyGoesTheWayTheSessionOffers) {
    using Way = CommandBarKey::Way;
    using State = CommandBarKey::State;
    struct Case {
        const char* name;
        bool gnome;
        bool portal;
        bool portalAsked;  // whether the portal took the request
        bool display;
        CommandBarKey::Status expected;
    };
    const Case cases[] = {
        {"GNOME", true, true, true, true, {"Ctrl+Alt+Space", Way::shortcut, State::ready}},
        {"KDE", false, true, true, true, {"Ctrl+Alt+Space", Way::portal, State::ready}},
        {"a portal that cannot be reached",
         false,
         true,
         false,
         false,
         {"Ctrl+Alt+Space", Way::portal, State::unavailable}},
        {"X11", false, false, false, true, {"Ctrl+Alt+Space", Way::grab, State::ready}},
        {"Wayland without the portal",
         false,
         false,
         false,
         false,
         {"Ctrl+Alt+Space", Way::none, State::unavailable}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        CommandBarKey::Installer installer;
        installer.onGnome = [&] { return c.gnome; };
        installer.installShortcut = [](const auto&, const auto&, const auto&, const auto&) {
            return true;
        };
        installer.onPortal = [&] { return c.portal; };
        installer.bindPortal = [&](const std::string& chord) {
            asked.push_back(chord);
            return c.portalAsked;
        };
        if (c.display) {
            installer.grab = [](const std::string&) { return true; };
        }
        EXPECT_EQ(CommandBarKey::install("Ctrl+Alt+Space", installer), c.expected) << c.name;
        EXPECT_EQ(asked.size(), !c.gnome && c.portal ? 1u : 0u) << c.name;
    }
    EXPECT_EQ(CommandBarKey::problem({"Alt+Space", Way::portal, State::notAllowed}),
              "Your desktop didn\u2019t give Alt+Space to Tovin, so it never reaches Tovin. "
              "Choose it again to be asked again, or choose a free key, such as Ctrl+Alt+Space.");
}

}  // namespace
}  // namespace tovin
