#include <gtest/gtest.h>

#include <vector>

#include "TovinUI/ComputerParts/ChipFlow.h"

namespace tovin {
namespace {

using Row = ChipFlow::Row;

TEST(ChipFlowTest, BreaksRowsWhereTheNextChipWouldPassTheWidth) {
    const std::vector<QSize> chips{{50, 20}, {60, 24}, {70, 20}};
    // 50 + 8 + 60 = 118 fits exactly; 70 starts a second row. A row is as high as its tallest.
    EXPECT_EQ(ChipFlow::rows(118, chips, 8), (std::vector<Row>{{{0, 1}, 118, 24}, {{2}, 70, 20}}));
    EXPECT_EQ(ChipFlow::measure(118, chips, 8), QSize(118, 24 + 8 + 20));
    // No width proposed: one row, the widths plus the spacings.
    EXPECT_EQ(ChipFlow::rows(std::nullopt, chips, 8), (std::vector<Row>{{{0, 1, 2}, 196, 24}}));
    EXPECT_EQ(ChipFlow::measure(std::nullopt, chips, 8), QSize(196, 24));
    // A width wider than the rows is still the width measured.
    EXPECT_EQ(ChipFlow::measure(500, chips, 8), QSize(500, 24));
}

TEST(ChipFlowTest, NoChipsAndChipsWiderThanTheWidth) {
    EXPECT_EQ(ChipFlow::measure(118, {}, 8), QSize(118, 0));
    EXPECT_EQ(ChipFlow::measure(std::nullopt, {}, 8), QSize(0, 0));
    // The wide chip is alone on its row and keeps its width.
    const std::vector<QSize> chips{{40, 20}, {150, 20}, {30, 20}};
    EXPECT_EQ(ChipFlow::rows(100, chips, 8),
              (std::vector<Row>{{{0}, 40, 20}, {{1}, 150, 20}, {{2}, 30, 20}}));
    EXPECT_EQ(ChipFlow::place(QRect(0, 0, 100, 0), chips, 8)[1], QRect(0, 28, 150, 20));
}

TEST(ChipFlowTest, PlacesRowsLeftAlignedAndChipsTopAligned) {
    const std::vector<QSize> chips{{50, 20}, {60, 24}, {70, 20}};
    EXPECT_EQ(
        ChipFlow::place(QRect(10, 5, 118, 200), chips, 8),
        (std::vector<QRect>{QRect(10, 5, 50, 20), QRect(68, 5, 60, 24), QRect(10, 37, 70, 20)}));
}

}  // namespace
}  // namespace tovin
