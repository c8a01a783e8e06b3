// The pill's outline as whole pixels: what a window without a compositor is cut to.

#include "shell/pill_outline.h"

#include <gtest/gtest.h>

namespace quillon::shell {
namespace {

const PixelRow* row_at(const std::vector<PixelRow>& rows, int y) {
    for (const auto& row : rows)
        if (row.y == y)
            return &row;
    return nullptr;
}

TEST(PillOutline, TheOverlaysPillLeavesItsMarginOutAndRoundsItsEnds) {
    auto rows = pill_rows(280, 50, 6);
    ASSERT_EQ(rows.size(), 38u); // rows 6 to 43
    EXPECT_EQ(rows.front().y, 6);
    EXPECT_EQ(rows.back().y, 43);
    // Across the middle the pill spans the window but for the margins.
    for (int y : {24, 25}) {
        ASSERT_TRUE(row_at(rows, y));
        EXPECT_EQ(row_at(rows, y)->x, 6) << y;
        EXPECT_EQ(row_at(rows, y)->width, 268) << y;
    }
    // The top row meets the half circle of radius 19 at 18.5 px from its centre.
    EXPECT_EQ(rows.front().x, 21);
    EXPECT_EQ(rows.front().width, 238);
    for (const auto& row : rows) {
        // Mirror images left and right, top and bottom, narrowing towards the top and bottom.
        EXPECT_EQ(row.x, 280 - (row.x + row.width)) << row.y;
        ASSERT_TRUE(row_at(rows, 49 - row.y)) << row.y;
        EXPECT_EQ(row_at(rows, 49 - row.y)->width, row.width) << row.y;
        if (row.y > 6 && row.y <= 24) {
            EXPECT_GE(row.width, row_at(rows, row.y - 1)->width) << row.y;
        }
    }
}

TEST(PillOutline, AnUprightPillIsRoundedAtTopAndBottom) {
    auto rows = pill_rows(20, 60, 0);
    ASSERT_EQ(rows.size(), 60u);
    for (int y = 10; y < 50; ++y)
        EXPECT_EQ(row_at(rows, y)->width, 20) << y;
    EXPECT_LT(rows.front().width, 20);
    EXPECT_GT(rows.front().x, 0);
}

TEST(PillOutline, NothingIsLeftWhenTheMarginsMeet) {
    EXPECT_TRUE(pill_rows(280, 50, 25).empty());
    EXPECT_TRUE(pill_rows(10, 50, 5).empty());
    EXPECT_TRUE(pill_rows(0, 0, 0).empty());
}

} // namespace
} // namespace quillon::shell
