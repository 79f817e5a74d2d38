#include <gtest/gtest.h>

#include "TovinUI/LiveScreen.h"

namespace tovin {
namespace {

TEST(LiveScreenFitTest, KeepsTheAspectInsideTheOfferedSize) {
    // A wide, short slot: as high as the slot and narrower.
    EXPECT_EQ(LiveScreen::fit(QSizeF(400, 100)), QSizeF(160, 100));
    // A tall slot: as wide as the slot.
    EXPECT_EQ(LiveScreen::fit(QSizeF(200, 500)), QSizeF(200, 125));
    EXPECT_EQ(LiveScreen::fit(QSizeF(0, 0)), QSizeF(0, 0));
}

}  // namespace
}  // namespace tovin
