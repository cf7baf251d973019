#include <pcd_algorithm/dtm_finishing.h>

#include "dtm_test_support.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tq {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

bool same_values(const std::vector<float> &a, const std::vector<float> &b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return false;
    return true;
}

TEST(DtmFinishing, StepsWithNothingToDoLeaveTheGridUnchanged) {
    struct Case {
        const char *name;
        DtmGrid grid;
    };
    const Case cases[] = {
        {"no holes", test::make_grid(3, 2, {1, 2, 3, 4, 5, 6})},
        {"no heights", test::make_grid(2, 2, {kNaN, kNaN, kNaN, kNaN})},
        {"storage shorter than the grid", test::make_grid(3, 3, {kNaN, 1})},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        DtmGrid filled = k.grid;
        internal::fill_dtm_holes(filled);
        EXPECT_TRUE(same_values(filled.heights, k.grid.heights));
        DtmGrid smoothed = k.grid;
        internal::smooth_dtm(smoothed, 0);
        EXPECT_TRUE(same_values(smoothed.heights, k.grid.heights));
    }
}

TEST(DtmFinishing, HoleFillingKeepsKnownCellsAndFillsEveryHole) {
    // A hole region of 3 x 3 cells inside a plane z = x + 2 y: the relaxed Laplace solution is the plane.
    std::vector<float> values;
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c)
            values.push_back(c >= 2 && c <= 4 && r >= 2 && r <= 4 ? kNaN : static_cast<float>(c + 2 * r));
    DtmGrid grid = test::make_grid(7, 7, values);
    internal::fill_dtm_holes(grid);
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c)
            EXPECT_NEAR(grid.heights[c + 7 * r], c + 2.0f * r, 0.01f) << c << ", " << r;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isnan(values[i])) {
            EXPECT_EQ(grid.heights[i], values[i]);
        }
    }
}

TEST(DtmFinishing, SmoothingMovesInteriorVerticesHalfwayAndKeepsBorders) {
    // A raised centre in a flat 5 x 5 grid, one iteration: the centre moves half way to the mean of its six
    // mesh neighbours (all 0); its neighbours rise by half of their Laplacians; the border keeps its heights.
    std::vector<float> values(25, 0.0f);
    values[12] = 6.0f;
    DtmGrid grid = test::make_grid(5, 5, values);
    internal::smooth_dtm(grid, 1);
    EXPECT_FLOAT_EQ(grid.heights[12], 3.0f);
    EXPECT_FLOAT_EQ(grid.heights[13], 0.5f); // east: centre is one of its six neighbours
    EXPECT_FLOAT_EQ(grid.heights[18], 0.5f); // north-east
    EXPECT_FLOAT_EQ(grid.heights[14], 0.0f); // border
    EXPECT_FLOAT_EQ(grid.heights[8], 0.0f);  // south-east is no mesh neighbour of the centre
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(grid.heights[c], 0.0f);
}

} // namespace
} // namespace tq
