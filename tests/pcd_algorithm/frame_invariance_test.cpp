// A point's cell does not depend on the frame its cloud is held in. Survey points on 0.01 m lie exactly on the
// edges of 1 m cells; a reader stores each as float(absolute - translation), which puts it a little below or
// above the edge depending on the translation. The frames below round the point on x = 481344 both ways.

#include <pcd_algorithm/chm_generator.h>
#include <pcd_algorithm/dtm_generator.h>
#include <pcd_algorithm/dtm_grid.h>
#include <pcd_algorithm/point_cloud_voxelizer.h>

#include "canopy_test_support.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tq {
namespace {

using canopy_test::CloudBuilder;
using Voxelizer = PointCloudVoxelizer;

const double kEdgeX = 481344.0;
const Vec<3, double> kFrames[] = {{481300.03, 3813010.75, 0.07},
                                  {481349.53, 3813010.58, 11.36},
                                  {481304.77, 3812921.09, 0.11},
                                  {481290.37, 3812950.33, -3.19},
                                  {481299.99, 3812999.99, 2.0}};

struct Point {
    Vec<3, double> position; // absolute
    unsigned short klass;
    Vec<3, float> color;
};

// The points as a reader stores them in a frame: float(absolute - translation).
std::unique_ptr<PointCloud> in_frame(const std::vector<Point> &points, const Vec<3, double> &frame) {
    CloudBuilder builder;
    builder.translation(frame);
    for (const Point &p : points)
        builder.add(Vec<3, float>(static_cast<float>(p.position.x - frame.x),
                                  static_cast<float>(p.position.y - frame.y),
                                  static_cast<float>(p.position.z - frame.z)),
                    p.klass, p.color);
    return builder.build();
}

// Whether the frames store the edge both a little below and a little above it, so the cases are exercised.
bool frames_round_both_ways() {
    bool below = false, above = false;
    for (const Vec<3, double> &frame : kFrames) {
        const double stored = static_cast<float>(kEdgeX - frame.x) + frame.x;
        below = below || stored < kEdgeX;
        above = above || stored > kEdgeX;
    }
    return below && above;
}

// Flat ground at absolute height 100 every 0.5 m over [x0, x1] x [y0, y1].
void add_ground(std::vector<Point> &points, double x0, double x1, double y0, double y1) {
    for (double x = x0; x <= x1 + 1e-9; x += 0.5)
        for (double y = y0; y <= y1 + 1e-9; y += 0.5)
            points.push_back({{x, y, 100.0}, 2, {0, 0, 0}});
}

float cell_at(const DtmGrid &grid, double x, double y) {
    const int c = static_cast<int>(std::floor((x - grid.origin_x) / grid.cell_size));
    const int r = static_cast<int>(std::floor((y - grid.origin_y) / grid.cell_size));
    if (c < 0 || c >= grid.cols || r < 0 || r >= grid.rows)
        return std::numeric_limits<float>::quiet_NaN();
    return grid.heights[c + static_cast<std::size_t>(r) * grid.cols];
}

TEST(FrameInvariance, ChmPutsAPointOnACellEdgeInTheCellAboveInEveryFrame) {
    ASSERT_TRUE(frames_round_both_ways());
    std::vector<Point> points;
    add_ground(points, 481340.0, 481348.0, 3813000.0, 3813004.0);
    const Vec<3, float> tree(0.5f, 0.25f, 0.0f);
    points.push_back({{kEdgeX, 3813002.39, 117.64}, 3, tree});    // on a column edge
    points.push_back({{481343.51, 3813002.39, 110.66}, 3, tree}); // the cell west of it
    points.push_back({{481345.37, 3813001.0, 112.0}, 3, tree});   // on a row edge
    points.push_back({{481345.37, 3813000.99, 105.0}, 3, tree});  // the cell south of it
    for (const Vec<3, double> &frame : kFrames) {
        const auto cloud = in_frame(points, frame);
        DtmGrid dtm, chm;
        DtmGenerator::Report dtm_report;
        ChmGenerator::Report report;
        std::string error;
        ASSERT_TRUE(DtmGenerator::generate(cloud.get(), DtmGenerator::Options(), dtm, dtm_report, error)) << error;
        ASSERT_TRUE(ChmGenerator::generate(cloud.get(), dtm, ChmGenerator::Options(), chm, report, error)) << error;
        const std::string name = "frame x " + std::to_string(frame.x);
        EXPECT_NEAR(cell_at(chm, kEdgeX + 0.5, 3813002.5), 17.64f, 1e-3f) << name;
        EXPECT_NEAR(cell_at(chm, kEdgeX - 0.5, 3813002.5), 10.66f, 1e-3f) << name;
        EXPECT_NEAR(cell_at(chm, 481345.5, 3813001.5), 12.0f, 1e-3f) << name;
        EXPECT_NEAR(cell_at(chm, 481345.5, 3813000.5), 5.0f, 1e-3f) << name;
    }
}

// The grid starts at the westernmost ground point, on an edge, and ends at the easternmost, on an edge; the
// thinning groups the points by cells on multiples of the filter cell in absolute coordinates (cells on the
// local coordinates, 0.03 m off in the first frame, would put the point on x = 481344 with 481343.6 and
// 481343.7 and keep five points).
TEST(FrameInvariance, DtmGridAndFilterCellsLieAlikeInEveryFrame) {
    ASSERT_TRUE(frames_round_both_ways());
    const std::vector<Point> points = {
        {{481340.0, 3813000.5, 100.0}, 2, {}}, {{481343.6, 3813000.5, 101.0}, 2, {}}, // kept
        {{481343.7, 3813000.5, 102.0}, 2, {}}, {{kEdgeX, 3813000.5, 100.5}, 2, {}},   // kept
        {{481344.2, 3813000.5, 105.0}, 2, {}}, {{481348.0, 3813000.5, 100.0}, 2, {}}};
    DtmGenerator::Options options;
    options.keep_lowest = true;
    options.keep_percent = 50.0;
    options.method = 1;
    std::vector<float> reference;
    for (const Vec<3, double> &frame : kFrames) {
        const auto cloud = in_frame(points, frame);
        DtmGrid dtm;
        DtmGenerator::Report report;
        std::string error;
        ASSERT_TRUE(DtmGenerator::generate(cloud.get(), options, dtm, report, error)) << error;
        const std::string name = "frame x " + std::to_string(frame.x);
        EXPECT_EQ(dtm.origin_x, 481340.0) << name;
        ASSERT_EQ(dtm.cols, 8) << name;
        EXPECT_EQ(report.used_points, 4u) << name;
        std::vector<float> absolute;
        for (const float h : dtm.heights)
            absolute.push_back(static_cast<float>(h + frame.z));
        if (reference.empty())
            reference = absolute;
        for (std::size_t c = 0; c < absolute.size(); ++c)
            EXPECT_NEAR(absolute[c], reference[c], 1e-3f) << name << ", cell " << c;
    }
}

TEST(FrameInvariance, HeightLookUpOnACellEdgeTakesTheCellAboveInEveryFrame) {
    ASSERT_TRUE(frames_round_both_ways());
    for (const Vec<3, double> &frame : kFrames) {
        DtmGrid grid;
        grid.cols = 2;
        grid.rows = 1;
        grid.origin_x = kEdgeX - 1.0;
        grid.origin_y = 3813000.0;
        grid.translation = frame;
        grid.heights = {std::numeric_limits<float>::quiet_NaN(), 1.0f};
        const float x = static_cast<float>(kEdgeX - frame.x);
        const float y = static_cast<float>(3813000.5 - frame.y);
        EXPECT_TRUE(grid.has_height_at(x, y)) << "frame x " << frame.x;
    }
}

// Trees whose points lie on the planes that split their octrees: the same voxels, with the same points, at
// the same absolute places, in every frame.
TEST(FrameInvariance, VoxelsAreAlikeInEveryFrame) {
    ASSERT_TRUE(frames_round_both_ways());
    std::vector<Point> points;
    const Vec<3, float> colors[] = {{0.25f, 0.5f, 0.0f}, {0.75f, 0.5f, 0.0f}};
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 4; ++j)
                points.push_back({{481340.0 + 4.0 * t + 0.5 * i, 3813000.0 + 0.5 * j + 0.01 * i, 100.0 + 1.5 * j + t},
                                  3,
                                  colors[t]});
    std::vector<Voxelizer::Voxel> reference;
    Vec<3, double> reference_frame;
    for (const int level : {2, 4, 6}) {
        for (const Vec<3, double> &frame : kFrames) {
            const auto cloud = in_frame(points, frame);
            Voxelizer::Options options;
            options.level = level;
            std::vector<Voxelizer::Voxel> voxels;
            Voxelizer::Report report;
            std::string error;
            ASSERT_TRUE(Voxelizer::voxelize(cloud.get(), options, voxels, report, error)) << error;
            if (&frame == &kFrames[0]) {
                reference = voxels;
                reference_frame = frame;
                continue;
            }
            const std::string name = "level " + std::to_string(level) + ", frame x " + std::to_string(frame.x);
            ASSERT_EQ(voxels.size(), reference.size()) << name;
            for (std::size_t v = 0; v < voxels.size(); ++v) {
                EXPECT_EQ(voxels[v].points, reference[v].points) << name << ", voxel " << v;
                EXPECT_EQ(voxels[v].tree, reference[v].tree) << name << ", voxel " << v;
                const Vec<3, double> a = Vec<3, double>(voxels[v].center) + frame;
                const Vec<3, double> b = Vec<3, double>(reference[v].center) + reference_frame;
                EXPECT_LT((a - b).length(), 1e-4) << name << ", voxel " << v;
            }
        }
    }
}

} // namespace
} // namespace tq
