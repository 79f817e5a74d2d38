#include "TovinApp/Onboarding/ScreenControl.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

// What the welcome window says of screen control, by what the session offers.
TEST(ScreenControlTest, TheSessionsWayAndWhetherItIsAllowed) {
    using Way = ScreenControl::Way;
    struct Case {
        const char* name;
        ScreenControl::Facts facts;
        ScreenControl expected;
    };
    const Case cases[] = {
        {"X11 with XTest", {.xtest = true}, {Way::xtest, true}},
        {"X11 without XTest", {}, {Way::none, false}},
        // On Wayland XTest reaches only XWayland's apps: it is not the way.
        {"GNOME on Wayland", {.wayland = true, .xtest = true, .mutter = true}, {Way::mutter, true}},
        {"KDE, not asked yet",
         {.wayland = true, .xtest = true, .portal = true},
         {Way::portal, false}},
        {"KDE, allowed once",
         {.wayland = true, .portal = true, .portalAnswered = true},
         {Way::portal, true}},
        {"Wayland without either", {.wayland = true, .xtest = true}, {Way::none, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenControl::from(c.facts), c.expected) << c.name;
    }
    EXPECT_EQ(ScreenControl::reason({Way::mutter, true}),
              "So Tovin can click and type in your desktop apps when a task needs it.");
    EXPECT_EQ(ScreenControl::reason({Way::portal, false}),
              "So Tovin can click and type in your desktop apps. Your desktop asks you once, the "
              "first time a task needs it.");
    EXPECT_EQ(ScreenControl::reason({Way::none, false}),
              "This desktop lets no app click and type for you: Tovin works in your apps through "
              "accessibility alone.");
}

}  // namespace
}  // namespace tovin
