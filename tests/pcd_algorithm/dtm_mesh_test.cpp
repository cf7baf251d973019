/*
 * Meshes and slopes are checked on small grids whose results can be worked out by hand, then grid
 * smoothing is compared with mesh smoothing on random terrain. Grid values run row by row from the
 * south-west cell, and NaN marks a cell without height. create_mesh numbers its vertices in that
 * cell order and skips empty cells, so the tests count the cells with heights to get from a cell
 * to its vertex. Slopes are computed on the grid, and add_slope then carries them over to a mesh
 * made from the same grid.
 */
#include <pcd_algorithm/dtm_generator.h>
#include <tavmar/algorithm/surface_mesh_smoothing.h>
#include <tavmar/core/surface_mesh.h>

#include "dtm_test_support.h"

#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include <gtest/gtest.h>

namespace tq {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The column runs fastest, so cell (c, r) lands at index c + r * cols. The height argument is a
// plain function pointer, so only lambdas without captures can be passed.
DtmGrid grid_of(int cols, int rows, float (*height)(int c, int r), double cell_size = 1.0) {
    std::vector<float> values;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            values.push_back(height(c, r));
    return test::make_grid(cols, rows, values, cell_size);
}

TEST(DtmMesh, OneVertexPerHeightAndTwoTrianglesPerFullSquare) {
    // Heights rise by 1 per column and 3 per row over 2 m cells, which is a gradient of 0.5 and
    // 1.5. An upward unit normal then has z = 1 / sqrt(0.25 + 2.25 + 1), about 0.53, just above
    // the bound of 0.5 below; steeper values here would break that check.
    DtmGrid grid = test::make_grid(3, 2, {1, 2, 3, 4, 5, 6}, 2.0);
    grid.origin_x = 100.0;
    grid.origin_y = 200.0;
    grid.translation = Vec<3, double>(90.0, 190.0, 1000.0);
    const std::unique_ptr<SurfaceMesh> mesh(DtmGenerator::create_mesh(grid));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->n_vertices(), 6u);
    EXPECT_EQ(mesh->n_faces(), 4u);
    // Two squares side by side have 4 edges along x, 3 along y and 2 diagonals.
    EXPECT_EQ(mesh->n_edges(), 9u);
    const auto height = mesh->get_vertex_property<float>("v:height");
    ASSERT_TRUE(height);
    for (int v = 0; v < 6; ++v) {
        const Vec<3, float> p = mesh->position(SurfaceMesh::Vertex(v));
        // Positions are local: the first centre is at origin minus translation plus half a cell,
        // 100 - 90 + 1 = 11.
        EXPECT_FLOAT_EQ(p.x, 11.0f + 2.0f * (v % 3));
        EXPECT_FLOAT_EQ(p.y, 11.0f + 2.0f * (v / 3));
        EXPECT_FLOAT_EQ(p.z, static_cast<float>(v + 1));
        // Unlike the position, the property holds the absolute height: vertex 0 has z 1 and
        // v:height 1 + 1000.
        EXPECT_FLOAT_EQ(height[SurfaceMesh::Vertex(v)], 1001.0f + v);
    }
    // Counter-clockwise from above.
    for (const auto f : mesh->faces())
        EXPECT_GT(mesh->compute_face_normal(f).z, 0.5f);
}

// The diagonal joins south-west and north-east, so both triangles need these two corners, while
// the other two corners belong to one triangle each.
TEST(DtmMesh, SquaresWithMissingCornersFollowTheDiagonal) {
    // 2 x 2 squares: missing north-west keeps (south-west, south-east, north-east); missing south-west none.
    const std::unique_ptr<SurfaceMesh> nw(DtmGenerator::create_mesh(test::make_grid(2, 2, {1, 2, kNaN, 4})));
    EXPECT_EQ(nw->n_vertices(), 3u);
    ASSERT_EQ(nw->n_faces(), 1u);
    // Cell 2 is empty, so the north-east cell 3 becomes vertex 2. The halfedges 0 to 1 and 1 to 2
    // run south-west, south-east, north-east.
    EXPECT_TRUE(nw->find_halfedge(SurfaceMesh::Vertex(0), SurfaceMesh::Vertex(1)).is_valid());
    EXPECT_TRUE(nw->find_halfedge(SurfaceMesh::Vertex(1), SurfaceMesh::Vertex(2)).is_valid());
    const std::unique_ptr<SurfaceMesh> sw(DtmGenerator::create_mesh(test::make_grid(2, 2, {kNaN, 2, 3, 4})));
    // Cells with a height keep their vertex even when no face uses it.
    EXPECT_EQ(sw->n_vertices(), 3u);
    EXPECT_EQ(sw->n_faces(), 0u);
}

TEST(DtmSlope, AnalyticSurfaces) {
    struct Case {
        const char *name;
        DtmGrid grid;
        float slope_deg;
    };
    // The expected angle is the arctangent of rise over distance. The east ramp climbs 2 m per
    // column of 2 m, so its gradient is 1 and its slope 45 degrees; ignoring the cell size would
    // give a gradient of 2.
    const Case cases[] = {
        {"east ramp 1 m/m",
         grid_of(
             5, 4, [](int c, int) { return 2.0f * c; }, 2.0),
         45.0f},
        {"flat", grid_of(4, 4, [](int, int) { return 3.0f; }), 0.0f},
        {"north ramp 0.5 m/m", grid_of(3, 6, [](int, int r) { return 0.5f * r; }),
         static_cast<float>(std::atan(0.5) * 180.0 / M_PI)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<float> slopes = DtmGenerator::compute_slope(k.grid);
        ASSERT_EQ(slopes.size(), k.grid.heights.size());
        for (const float s : slopes) // border cells included (one-sided differences)
            EXPECT_NEAR(s, k.slope_deg, 1e-4f);
        const std::unique_ptr<SurfaceMesh> mesh(DtmGenerator::create_mesh(k.grid));
        DtmGenerator::SlopeReport report;
        ASSERT_TRUE(DtmGenerator::add_slope(k.grid, mesh.get(), report));
        EXPECT_NEAR(report.min, k.slope_deg, 1e-4f);
        EXPECT_NEAR(report.max, k.slope_deg, 1e-4f);
        EXPECT_NEAR(report.mean, k.slope_deg, 1e-4);
        const auto slope = mesh->get_vertex_property<float>("v:slope");
        ASSERT_TRUE(slope);
        for (const auto v : mesh->vertices())
            EXPECT_NEAR(slope[v], k.slope_deg, 1e-4f);
    }
}

TEST(DtmSlope, MissingDifferencesDropOutOfTheMean) {
    // Row 1 has no x neighbours of cell (1, 1); rows 0 and 2 have both: x gradient 1 from them.
    const DtmGrid grid = test::make_grid(3, 3, {0, 1, 2, kNaN, 5, kNaN, 0, 1, 2});
    const std::vector<float> slopes = DtmGenerator::compute_slope(grid);
    // Index 4 is cell (1, 1). Index 3 is the empty cell west of it, which must stay without slope
    // although the rows above and below have x differences.
    EXPECT_FALSE(std::isnan(slopes[4]));
    EXPECT_TRUE(std::isnan(slopes[3]));
    // A 1 x n grid has no x difference: no slope anywhere, add_slope fails and leaves the mesh alone.
    const DtmGrid column = test::make_grid(1, 4, {1, 2, 3, 4});
    for (const float s : DtmGenerator::compute_slope(column))
        EXPECT_TRUE(std::isnan(s));
    const std::unique_ptr<SurfaceMesh> mesh(DtmGenerator::create_mesh(column));
    DtmGenerator::SlopeReport report;
    EXPECT_FALSE(DtmGenerator::add_slope(column, mesh.get(), report));
    EXPECT_FALSE(mesh->get_vertex_property<float>("v:slope"));
}

TEST(DtmSlope, VertexWithoutSlopeGetsTheMinimum) {
    // Cell (0, 2) has a height but no x difference in its row or the row below (whose cell (0, 1) is empty).
    const DtmGrid grid = test::make_grid(3, 3, {0, 1, 2, kNaN, 2, 4, 7, kNaN, kNaN});
    const std::vector<float> slopes = DtmGenerator::compute_slope(grid);
    ASSERT_TRUE(std::isnan(slopes[6]));
    const std::unique_ptr<SurfaceMesh> mesh(DtmGenerator::create_mesh(grid));
    DtmGenerator::SlopeReport report;
    ASSERT_TRUE(DtmGenerator::add_slope(grid, mesh.get(), report));
    const auto slope = mesh->get_vertex_property<float>("v:slope");
    // Compared exactly, since the vertex takes over the reported minimum itself instead of
    // computing a value.
    EXPECT_EQ(slope[SurfaceMesh::Vertex(5)], report.min); // cells 0, 1, 2, 4, 5, 6 have vertices
    // With equal slopes everywhere the check above would also pass for a maximum or a mean.
    EXPECT_LT(report.min, report.max);
}

// The grid has 16 heights and the mesh 4 vertices, so vertices cannot be matched to cells. The
// refusal must come before v:slope is added.
TEST(DtmSlope, RefusesAMeshOfAnotherGrid) {
    const DtmGrid grid = grid_of(4, 4, [](int c, int) { return 1.0f * c; });
    const std::unique_ptr<SurfaceMesh> small(DtmGenerator::create_mesh(test::make_grid(2, 2, {1, 2, 3, 4})));
    DtmGenerator::SlopeReport report;
    EXPECT_FALSE(DtmGenerator::add_slope(grid, small.get(), report));
    EXPECT_FALSE(small->get_vertex_property<float>("v:slope"));
}

// The generator smooths on the grid; the mesh of create_mesh smoothed by SurfaceMeshSmoothing is the
// reference, on bumpy terrain with holes (border vertices inside the grid).
TEST(DtmSmoothing, GridSmoothingMatchesMeshSmoothing) {
    const unsigned int seed = 2024;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Vec<3, float>> points;
    for (int i = 0; i < 900; ++i) {
        const float x = 30.0f * unit(rng), y = 20.0f * unit(rng);
        // The hole has a radius of 3 m, so cells near its middle are further than max_distance =
        // 1.2 from every point and stay empty while fill_holes is off.
        if ((x - 15.0f) * (x - 15.0f) + (y - 10.0f) * (y - 10.0f) < 9.0f)
            continue; // a hole wider than the distance limit
        points.emplace_back(x, y, 3.0f * std::sin(0.3f * x) + 2.0f * unit(rng));
    }
    const auto cloud = test::make_cloud(points);
    DtmGenerator::Options options;
    options.method = 1;
    options.max_distance = 1.2;
    options.fill_holes = false;
    // Generated before options.smoothing is set, raw is the common starting surface for every
    // round below and the reference for the zero-iteration run.
    DtmGrid raw;
    DtmGenerator::Report report;
    std::string error;
    ASSERT_TRUE(DtmGenerator::generate(cloud.get(), options, raw, report, error)) << error;
    // Some cells must stay empty, or no border vertices inside the grid would be tested.
    ASSERT_LT(report.interpolated, report.cells);

    for (const int iterations : {1, 5, 20}) {
        SCOPED_TRACE("iterations " + std::to_string(iterations));
        options.smoothing = iterations;
        DtmGrid smoothed;
        ASSERT_TRUE(DtmGenerator::generate(cloud.get(), options, smoothed, report, error)) << error;

        const std::unique_ptr<SurfaceMesh> mesh(DtmGenerator::create_mesh(raw));
        {
            // The mesh is built anew from raw in each round, so iterations do not add up across
            // rounds. The block ends the smoother's lifetime before the positions are read.
            SurfaceMeshSmoothing smoothing(mesh.get());
            smoothing.explicit_smoothing(static_cast<unsigned int>(iterations), true);
        }
        int v = 0;
        int moved = 0;
        for (std::size_t i = 0; i < raw.heights.size(); ++i) {
            if (std::isnan(raw.heights[i])) {
                EXPECT_TRUE(std::isnan(smoothed.heights[i]));
                continue;
            }
            // v advances only for cells with a height, which keeps it in step with the vertex
            // numbers: if cells 0 and 1 were empty, cell 2 would be vertex 0.
            const float expected = mesh->position(SurfaceMesh::Vertex(v++)).z;
            EXPECT_NEAR(smoothed.heights[i], expected, 1e-4f) << "cell " << i;
            moved += smoothed.heights[i] != raw.heights[i] ? 1 : 0;
        }
        // Guards against a false match in which neither side smooths anything.
        EXPECT_GT(moved, 0);
    }
    // Zero iterations leave the grid as it is.
    options.smoothing = 0;
    DtmGrid unsmoothed;
    ASSERT_TRUE(DtmGenerator::generate(cloud.get(), options, unsmoothed, report, error)) << error;
    // NaN never equals NaN, so cells empty in raw pass through the second condition.
    for (std::size_t i = 0; i < raw.heights.size(); ++i)
        EXPECT_TRUE(unsmoothed.heights[i] == raw.heights[i] || std::isnan(raw.heights[i]));
}

} // namespace
} // namespace tq
