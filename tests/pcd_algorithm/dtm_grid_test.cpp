#include <pcd_algorithm/dtm_grid.h>

#include "dtm_test_support.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tq {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// 3 x 2 grid, cell 2 m, origin (100, 200), translation (90, 190, 5): local centre of (c, r) is
// (11 + 2c, 11 + 2r).
DtmGrid shifted_grid(const std::vector<float> &values) {
    DtmGrid grid = test::make_grid(3, 2, values, 2.0);
    grid.origin_x = 100.0;
    grid.origin_y = 200.0;
    grid.translation = Vec<3, double>(90.0, 190.0, 5.0);
    return grid;
}

TEST(DtmGrid, HeightAtCellCentresAndBetween) {
    const DtmGrid grid = shifted_grid({1, 2, 3, 4, 5, 6});
    EXPECT_FLOAT_EQ(grid.height_at(11.0f, 11.0f), 1.0f);
    EXPECT_FLOAT_EQ(grid.height_at(13.0f, 13.0f), 5.0f);
    EXPECT_FLOAT_EQ(grid.height_at(12.0f, 11.0f), 1.5f); // halfway along x
    EXPECT_FLOAT_EQ(grid.height_at(12.0f, 12.0f), 3.0f); // centre of four cells
    // Outside: border values (west of column 0, north of the top row).
    EXPECT_FLOAT_EQ(grid.height_at(0.0f, 11.0f), 1.0f);
    EXPECT_FLOAT_EQ(grid.height_at(15.0f, 40.0f), 6.0f);
}

TEST(DtmGrid, HeightAtRenormalisesAroundMissingCells) {
    EXPECT_FLOAT_EQ(shifted_grid({1, kNaN, 3, 4, 5, 6}).height_at(12.0f, 11.0f), 1.0f);
    EXPECT_FLOAT_EQ(shifted_grid({kNaN, kNaN, 3, kNaN, kNaN, 6}).height_at(12.0f, 12.0f), 0.0f);
    // Only zero-weight corners valid: on the centre of a NaN cell.
    EXPECT_FLOAT_EQ(shifted_grid({kNaN, 2, 3, 4, 5, 6}).height_at(11.0f, 11.0f), 0.0f);
}

TEST(DtmGrid, SingleCellAndEmptyGrid) {
    const DtmGrid one = test::make_grid(1, 1, {7.0f});
    EXPECT_FLOAT_EQ(one.height_at(-50.0f, 80.0f), 7.0f);
    EXPECT_TRUE(one.has_height_at(1e6f, -1e6f));
    EXPECT_FLOAT_EQ(test::make_grid(1, 1, {kNaN}).height_at(0.5f, 0.5f), 0.0f);
    const DtmGrid empty;
    EXPECT_FLOAT_EQ(empty.height_at(0.0f, 0.0f), 0.0f);
    EXPECT_FALSE(empty.has_height_at(0.0f, 0.0f));
}

TEST(DtmGrid, HasHeightAtRoundsHalvesAwayFromZero) {
    const DtmGrid grid = shifted_grid({1, kNaN, 3, 4, 5, 6});
    EXPECT_TRUE(grid.has_height_at(11.0f, 11.0f));
    EXPECT_FALSE(grid.has_height_at(12.0f, 11.0f));   // gx = 0.5 rounds to column 1
    EXPECT_TRUE(grid.has_height_at(11.9f, 11.0f));    // column 0
    EXPECT_TRUE(grid.has_height_at(-1000.0f, 11.0f)); // clamped to the west border
    EXPECT_TRUE(test::make_grid(1, 1, {std::numeric_limits<float>::infinity()}).has_height_at(0.5f, 0.5f));
}

} // namespace
} // namespace tq
