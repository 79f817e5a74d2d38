#include "TovinApp/CommandBar/BarPlacement.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

TEST(BarPlacementTest, PlacesTheBarOverTheDetailAreaOrOnThePrimaryScreen) {
    const BarRect screen{0, 0, 1920, 1080};
    const BarPoint current{7, 9};
    const struct {
        const char* name;
        std::optional<BarMainWindow> main;
        std::optional<BarRect> detail;
        std::optional<BarRect> primary;
        BarPoint placed;
    } cases[] = {
        {"centred on a 900 px detail area, 72 below its top",
         BarMainWindow{{100, 50, 1200, 800}, screen},
         BarRect{260, 52, 900, 748},
         screen,
         {100 + 260 + 450 - 320, 50 + 52 + 72}},
        {"no detail frame yet: the whole content",
         BarMainWindow{{100, 50, 1200, 800}, screen},
         std::nullopt,
         screen,
         {100 + 600 - 320, 50 + 72}},
        {"no main window (minimised, hidden, closed): the primary screen, bottom at 66 %",
         std::nullopt,
         BarRect{260, 52, 900, 748},
         BarRect{0, 40, 1920, 1000},
         {960 - 320, 40 + 1000 * 0.34 - 80}},
        {"near the left edge: the available area's left edge",
         BarMainWindow{{-300, 50, 800, 600}, BarRect{0, 30, 1920, 1050}},
         std::nullopt,
         screen,
         {0, 50 + 72}},
        {"near the right edge",
         BarMainWindow{{1500, 50, 800, 600}, screen},
         std::nullopt,
         screen,
         {1920 - 640, 50 + 72}},
        {"a screen narrower than the bar: the right edge wins",
         BarMainWindow{{0, 0, 400, 300}, BarRect{0, 0, 500, 400}},
         std::nullopt,
         screen,
         {500 - 640, 72}},
        {"near the bottom: the available area's bottom",
         BarMainWindow{{100, 900, 1200, 800}, BarRect{0, 0, 1920, 1040}},
         BarRect{0, 100, 900, 300},
         screen,
         {100 + 450 - 320, 1040 - 80}},
        {"a main window without a screen and no primary screen: stays",
         BarMainWindow{{100, 50, 1200, 800}, std::nullopt}, std::nullopt, std::nullopt, current},
        {"no main window and no screen: stays", std::nullopt, std::nullopt, std::nullopt, current},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BarPoint placed = placeBar(640, 80, c.main, c.detail, c.primary, current);
        EXPECT_DOUBLE_EQ(placed.x, c.placed.x);
        EXPECT_DOUBLE_EQ(placed.y, c.placed.y);
    }
}

}  // namespace
}  // namespace tovin
