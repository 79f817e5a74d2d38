#include "Browser/WindowPlacement.h"

#include <gtest/gtest.h>

namespace tovin::driver {
namespace {

TEST(WindowPlacementTest, BesideTheAppOnTheLargerFreeSideElseBehindItAndOffset) {
    const ScreenRect screen{0, 0, 1920, 1080};
    const struct {
        const char* name;
        std::optional<ScreenRect> app;
        std::optional<BrowserPlacement> expected;
    } cases[] = {
        {"no app window", std::nullopt, std::nullopt},
        {"app on the left", ScreenRect{0, 40, 700, 800},
         BrowserPlacement{{700, 0, 1220, 1080}, false}},
        {"app on the right", ScreenRect{1000, 0, 900, 900},
         BrowserPlacement{{0, 0, 1000, 1080}, false}},
        {"a wide side is cut to the widest", ScreenRect{0, 0, 400, 600},
         BrowserPlacement{{400, 0, 1280, 1080}, false}},
        {"app in the middle, right side larger", ScreenRect{600, 0, 700, 700},
         BrowserPlacement{{1300, 0, 620, 1080}, false}},
        // Over the app's window at the larger side's edge, behind it: the rest of the app's window
        // stays in sight even with the browser brought forward.
        {"no side wide enough", ScreenRect{300, 100, 1400, 800},
         BrowserPlacement{{0, 0, 520, 1080}, true}},
        {"app wider than the screen", ScreenRect{-50, 0, 2000, 1000},
         BrowserPlacement{{1400, 0, 520, 1080}, true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BrowserPlacement::beside(screen, c.app), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tovin::driver
