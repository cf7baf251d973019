/*
 * Checks tree grouping, tree heights, the canopy height raster, crown areas and voxels on one
 * recorded cloud, against figures worked out here by simpler means. The suite loads the cloud
 * once, builds a terrain grid from it and groups the class 3 points by exact colour; the tests
 * share these results. Heights and crowns are matched to their trees through that colour, whatever
 * order the library returns them in. Two helpers give reference values: the range of terrain
 * heights around a point, and a hull area.
 */
#include <pcd_algorithm/canopy_projection.h>
#include <pcd_algorithm/chm_generator.h>
#include <pcd_algorithm/dtm_generator.h>
#include <pcd_algorithm/point_cloud_voxelizer.h>
#include <pcd_algorithm/tree_height.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/point_cloud_io.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include <gtest/gtest.h>

#include <tests/common/test_data.h>

namespace tq {
namespace {

using Points2 = std::vector<Vec<2, double>>;

// MixedConifer_trees.las: 205 trees of one exact colour each (class 3), ground class 2, heights normalised.
class CanopyRealData : public ::testing::Test {
protected:
    static constexpr const char *kFile = "MixedConifer_trees.las";
    // Loaded once, silently: each test's SetUp names a missing file.
    static void SetUpTestSuite() {
        cloud_ = PointCloudIO::load(std::string(TAV_TEST_DATA_DIR) + "/" + kFile);
        // An early return leaves the other statics at their defaults, and SetUp then stops every
        // test at the failed assertion.
        if (cloud_ == nullptr)
            return;
        DtmGenerator::Report report;
        std::string error;
        dtm_ok_ = DtmGenerator::generate(cloud_, DtmGenerator::Options(), dtm_, report, error);
        // The trees grouped by exact colour, without the library's keys.
        const auto classes = cloud_->get_vertex_property<unsigned short>("v:classification");
        // If either property is missing, trees_ stays empty, which SetUp reports in place of a
        // crash here.
        const auto colors = cloud_->get_vertex_property<Vec<3, float>>("v:color");
        if (!classes || !colors)
            return;
        // Points are appended in cloud order. TreePointsAreTheColouredTrees compares whole
        // vectors, so this order matters.
        for (std::size_t i = 0; i < cloud_->points().size(); ++i)
            if (classes[i] == 3)
                trees_[std::make_tuple(colors[i][0], colors[i][1], colors[i][2])].push_back(cloud_->points()[i]);
    }
    // The suite owns the raw pointer from load; deleting a null one after a failed load does
    // nothing.
    static void TearDownTestSuite() {
        delete cloud_;
        cloud_ = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so the bodies use cloud_ and dtm_
    // without checking them again.
    void SetUp() override {
        ASSERT_NE(cloud_, nullptr) << "cannot load " << tav_test::data_file(kFile);
        ASSERT_TRUE(dtm_ok_);
        ASSERT_FALSE(trees_.empty()) << kFile << " has no coloured trees";
    }

    static const std::vector<Vec<3, float>> &tree_of(const Vec<3, float> &color) {
        // at() throws for a colour that is not in the map, so an altered colour fails the test and
        // does not pass as an empty tree.
        return trees_.at(std::make_tuple(color[0], color[1], color[2]));
    }

    static PointCloud *cloud_;
    static DtmGrid dtm_;
    static bool dtm_ok_;
    static std::map<std::tuple<float, float, float>, std::vector<Vec<3, float>>> trees_;
};

PointCloud *CanopyRealData::cloud_ = nullptr;
DtmGrid CanopyRealData::dtm_;
bool CanopyRealData::dtm_ok_ = false;
std::map<std::tuple<float, float, float>, std::vector<Vec<3, float>>> CanopyRealData::trees_;

// The smallest and largest DTM value among the four cells that the bilinear look-up at (x, y) blends.
std::pair<float, float> dtm_corner_range(const DtmGrid &dtm, float x, float y) {
    // Origin minus translation is the grid's local corner, and the 0.5 puts whole numbers at cell
    // centres. With 1 m cells from local 0, x = 2.25 gives gx = 1.75, between the centres of
    // columns 1 and 2.
    const double gx = (x - (dtm.origin_x - dtm.translation.x)) / dtm.cell_size - 0.5;
    const double gy = (y - (dtm.origin_y - dtm.translation.y)) / dtm.cell_size - 0.5;
    // The clamp keeps points outside the grid on its border cells.
    const int c0 = std::clamp(static_cast<int>(std::floor(gx)), 0, dtm.cols - 1);
    const int r0 = std::clamp(static_cast<int>(std::floor(gy)), 0, dtm.rows - 1);
    // The bounds start inverted so that the first value that is not NaN sets both. If all the
    // cells are holes, low stays above high.
    float low = HUGE_VALF, high = -HUGE_VALF;
    for (int r = r0; r <= std::min(r0 + 1, dtm.rows - 1); ++r)
        for (int c = c0; c <= std::min(c0 + 1, dtm.cols - 1); ++c) {
            const float value = dtm.heights[c + static_cast<std::size_t>(r) * dtm.cols];
            if (!std::isnan(value)) {
                low = std::min(low, value);
                high = std::max(high, value);
            }
        }
    return {low, high};
}

// Gift wrapping in double: the hull's area, independent of the library's monotone chain.
double gift_wrap_area(const std::vector<Vec<3, float>> &points) {
    Points2 p;
    for (const Vec<3, float> &q : points)
        p.emplace_back(q.x, q.y);
    // Fewer than three points enclose no area, and the walk below needs a second point as its
    // first candidate.
    if (p.size() < 3)
        return 0.0;
    // Positive when b lies to the left of the line from o to a, negative to the right, zero when
    // the three are collinear.
    const auto cross = [](const Vec<2, double> &o, const Vec<2, double> &a, const Vec<2, double> &b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    // The point with the smallest x, then the smallest y, is a corner of the hull, so the walk can
    // start and end there.
    std::size_t start = 0;
    for (std::size_t i = 1; i < p.size(); ++i)
        if (p[i].x < p[start].x || (p[i].x == p[start].x && p[i].y < p[start].y))
            start = i;
    Points2 hull;
    std::size_t current = start;
    do {
        hull.push_back(p[current]);
        // Any index but current will do as the first candidate.
        std::size_t next = current == 0 ? 1 : 0;
        for (std::size_t i = 0; i < p.size(); ++i) {
            const double turn = cross(p[current], p[next], p[i]);
            const double farther = (p[i] - p[current]).length2() - (p[next] - p[current]).length2();
            // A point to the right of the candidate line replaces the candidate, so the walk runs
            // counter-clockwise. On a tie the farther point wins, which skips points in the middle
            // of an edge and duplicates of the current one.
            if (turn < 0.0 || (turn == 0.0 && farther > 0.0))
                next = i;
        }
        // The size test in the loop condition ends the walk even if it never returns to the start
        // index.
        current = next;
    } while (current != start && hull.size() <= p.size());
    // Shoelace sum; the modulo joins the last corner to the first. A unit square sums to 2, and
    // half of that is its area of 1.
    double area = 0.0;
    for (std::size_t k = 0; k < hull.size(); ++k)
        area += hull[k].x * hull[(k + 1) % hull.size()].y - hull[(k + 1) % hull.size()].x * hull[k].y;
    return 0.5 * std::abs(area);
}

TEST_F(CanopyRealData, TreePointsAreTheColouredTrees) {
    const std::vector<PointCloudVoxelizer::TreePoints> trees = PointCloudVoxelizer::tree_points(cloud_);
    ASSERT_EQ(trees.size(), 205u);
    ASSERT_EQ(trees_.size(), 205u);
    std::size_t total = 0;
    for (const PointCloudVoxelizer::TreePoints &tree : trees) {
        EXPECT_EQ(tree.points, tree_of(tree.color));
        total += tree.points.size();
    }
    // The total catches points left out of or added to the trees as a whole.
    EXPECT_EQ(total, 27501u);
}

TEST_F(CanopyRealData, TreeHeightsAndTheChmAgreeWithTheTops) {
    std::vector<TreeHeight::Tree> trees;
    TreeHeight::Report report;
    std::string error;
    ASSERT_TRUE(TreeHeight::compute(cloud_, dtm_, trees, report, error)) << error;
    // A tree either gets a height or is counted as standing above a DTM hole. With the next line,
    // at most nine may be lost to holes.
    EXPECT_EQ(trees.size() + report.above_holes, 205u);
    EXPECT_GT(trees.size(), 195u);

    ChmGenerator::Options options;
    options.resolution = 0.5;
    DtmGrid chm;
    ChmGenerator::Report chm_report;
    ASSERT_TRUE(ChmGenerator::generate(cloud_, dtm_, options, chm, chm_report, error)) << error;
    // Not an equality: another point of a tree can be higher above its own terrain than the top
    // is, where the ground falls away.
    EXPECT_GE(chm_report.max_height, report.max_height);

    for (const TreeHeight::Tree &tree : trees) {
        float top_z = -HUGE_VALF;
        for (const Vec<3, float> &p : tree_of(tree.color))
            top_z = std::max(top_z, p.z);
        // An exact comparison, since the top should be one of the tree's own points and not a
        // computed value.
        EXPECT_EQ(tree.top.z, top_z);
        // Heights are normalised: the terrain lies near 0 in absolute terms.
        EXPECT_NEAR(tree.ground + dtm_.translation.z, 0.0, 1.5);
        const std::pair<float, float> ground = dtm_corner_range(dtm_, tree.top.x, tree.top.y);
        // A bilinear blend lies between its smallest and largest input. With a top at 20 and
        // corners at 1.0 and 1.4, the height must lie between 18.6 and 19.0, give or take
        // rounding.
        EXPECT_GE(tree.height, top_z - ground.second - 1e-4f);
        EXPECT_LE(tree.height, top_z - ground.first + 1e-4f);
        // The top's CHM cell holds the highest height above the terrain of its points. Coordinates lie on
        // 0.01 m, so a top within 0.1 mm of a cell edge lies on it, in the cell above.
        const int c =
            static_cast<int>(std::floor((tree.top.x + chm.translation.x - chm.origin_x + 1e-4) / chm.cell_size));
        const int r =
            static_cast<int>(std::floor((tree.top.y + chm.translation.y - chm.origin_y + 1e-4) / chm.cell_size));
        // Must come before the look-up below, which would otherwise read outside heights.
        ASSERT_TRUE(c >= 0 && c < chm.cols && r >= 0 && r < chm.rows);
        EXPECT_GE(chm.heights[c + static_cast<std::size_t>(r) * chm.cols], tree.height - 1e-4f);
    }
}

TEST_F(CanopyRealData, CrownAreasMatchAnIndependentHull) {
    std::vector<CanopyProjection::Crown> crowns;
    CanopyProjection::Report report;
    std::string error;
    ASSERT_TRUE(CanopyProjection::compute(cloud_, crowns, report, error)) << error;
    ASSERT_EQ(crowns.size(), 205u);
    double sum = 0.0;
    double largest = 0.0;
    for (const CanopyProjection::Crown &crown : crowns) {
        const double expected = gift_wrap_area(tree_of(crown.color));
        // The tolerance is relative above 1 square metre and absolute below it, so tiny crowns do
        // not demand more than double precision gives.
        EXPECT_NEAR(crown.area, expected, 1e-6 * std::max(1.0, expected));
        sum += expected;
        largest = std::max(largest, expected);
    }
    EXPECT_NEAR(report.crowns_area, sum, 1e-6 * sum);
    // A union of crowns can exceed neither their sum nor the extent around them, and it exceeds
    // the largest crown as soon as another one reaches outside it.
    EXPECT_LE(report.cover_area, report.crowns_area);
    EXPECT_LE(report.cover_area, report.extent_area);
    EXPECT_GT(report.cover_area, largest);
    const double percentage = CanopyProjection::cover_percentage(report);
    EXPECT_GT(percentage, 0.0);
    EXPECT_LE(percentage, 100.0);
}

TEST_F(CanopyRealData, VoxelsHoldEveryTreePoint) {
    std::vector<PointCloudVoxelizer::Voxel> voxels;
    PointCloudVoxelizer::Report report;
    std::string error;
    ASSERT_TRUE(PointCloudVoxelizer::voxelize(cloud_, PointCloudVoxelizer::Options(), voxels, report, error)) << error;
    EXPECT_EQ(report.trees, 205u);
    EXPECT_EQ(report.points, 27501u);
    EXPECT_EQ(report.level, 6);
    // The voxel counts must add up to the tree points, so no point is dropped or counted twice
    // overall.
    std::size_t total = 0;
    for (const PointCloudVoxelizer::Voxel &voxel : voxels)
        total += voxel.points;
    EXPECT_EQ(total, 27501u);
    // Tree records stand on their voxels: each tree's base and height span its points' z.
    const std::vector<PointCloudVoxelizer::TreePoints> trees = PointCloudVoxelizer::tree_points(cloud_);
    for (std::size_t t = 0; t < trees.size(); ++t) {
        // tree_info is read by the index of tree_points, so this relies on both lists having the
        // same tree order.
        const PointCloudVoxelizer::TreeInfo &info = report.tree_info[t];
        for (const Vec<3, float> &p : trees[t].points) {
            EXPECT_GE(p.z, info.base - 1e-3f);
            EXPECT_LE(p.z, info.base + info.height + 1e-3f);
        }
    }
}

} // namespace
} // namespace tq
