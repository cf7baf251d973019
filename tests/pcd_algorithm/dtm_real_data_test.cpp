/*
 * Real LAS clouds go through the generator and the resulting grid is measured against something
 * outside it. One test has gdal_grid interpolate the same ground points and compares the two
 * rasters cell by cell, so that program must be available to run. The other runs methods 0, 1 and
 * 2 on two files and compares the surface with the ground points themselves, then builds the mesh
 * and its slope. Grid heights and cloud points are local; the translation is added wherever
 * absolute coordinates are needed.
 */
#include <pcd_algorithm/dtm_export.h>
#include <pcd_algorithm/dtm_generator.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/surface_mesh.h>

#include "dtm_test_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include <gtest/gtest.h>

namespace tq {
namespace {

// The classification is read with the same index as the point. Callers pass 2, the LAS code for
// ground.
std::vector<Vec<3, float>> class_points(const PointCloud &cloud, unsigned short klass) {
    std::vector<Vec<3, float>> points;
    const auto classification = cloud.get_vertex_property<unsigned short>("v:classification");
    for (std::size_t i = 0; i < cloud.points().size(); ++i)
        if (classification[i] == klass)
            points.push_back(cloud.points()[i]);
    return points;
}

// Root mean square of height_at at the points against their z.
double rms_at_points(const DtmGrid &dtm, const std::vector<Vec<3, float>> &points) {
    double sum2 = 0.0;
    for (const Vec<3, float> &p : points) {
        // height_at returns 0 where no cell around the point has a height, which would count as a
        // large error here, so the grid should be filled first.
        const double d = dtm.height_at(p.x, p.y) - p.z;
        sum2 += d * d;
    }
    // An empty list gives 0 / 0, a NaN, which fails the caller's less-than check instead of
    // passing as a perfect fit.
    return std::sqrt(sum2 / static_cast<double>(points.size()));
}

TEST(DtmRealData, TopographyMatchesAnIndependentTin) {
    const auto cloud = test::load_data("Topography.las");
    ASSERT_TRUE(cloud);
    const std::vector<Vec<3, float>> ground = class_points(*cloud, 2);
    ASSERT_EQ(ground.size(), 8159u);

    DtmGenerator::Options options;
    options.method = 2;
    // Filled cells would have no counterpart in the linear interpolation of the other program, so
    // they are left empty and skipped below.
    options.fill_holes = false;
    DtmGrid dtm;
    DtmGenerator::Report report;
    std::string error;
    ASSERT_TRUE(DtmGenerator::generate(cloud.get(), options, dtm, report, error)) << error;
    EXPECT_EQ(report.ground_points, 8159u);
    EXPECT_GT(report.interpolated, report.cells / 2);

    // The same ground points in absolute coordinates, interpolated linearly by GDAL on the same cell centres.
    tav_test::TempDir dir;
    {
        // Both streams close at the end of this block, so the files are completely written before
        // gdal_grid opens them.
        std::ofstream csv(dir.file("ground.csv"));
        csv << "x,y,z\n";
        char line[128];
        for (const Vec<3, float> &p : ground) {
            // Five decimals keep the rounding of the text far below the 1 cm limit used in the
            // comparison.
            std::snprintf(line, sizeof(line), "%.5f,%.5f,%.5f\n", p.x + dtm.translation.x, p.y + dtm.translation.y,
                          p.z + dtm.translation.z);
            csv << line;
        }
        std::ofstream vrt(dir.file("ground.vrt"));
        // A CSV has no geometry of its own; this wrapper builds points from the columns x, y and
        // z. The layer name must match the -l argument below.
        vrt << "<OGRVRTDataSource><OGRVRTLayer name=\"ground\"><SrcDataSource>" << dir.file("ground.csv")
            << "</SrcDataSource><GeometryType>wkbPoint25D</GeometryType>"
               "<GeometryField encoding=\"PointFromColumns\" x=\"x\" y=\"y\" "
               "z=\"z\"/></OGRVRTLayer></OGRVRTDataSource>";
    }
    char number[64];
    // Returns a string copy, because each call overwrites the shared buffer and several results
    // are used in one argument list.
    const auto text = [&number](double v) {
        std::snprintf(number, sizeof(number), "%.6f", v);
        return std::string(number);
    };
    // These are the outer edges of the grid, not the last cell centres. With the same extent and
    // the same number of cells, both rasters have the same centres.
    const double east = dtm.origin_x + dtm.cols * dtm.cell_size;
    const double north = dtm.origin_y + dtm.rows * dtm.cell_size;
    ASSERT_EQ(test::run_program({"gdal_grid",
                                 "-q",
                                 "-a",
                                 "linear:nodata=-9999",
                                 "-ot",
                                 "Float32",
                                 "-of",
                                 "EHdr",
                                 "-txe",
                                 text(dtm.origin_x),
                                 text(east),
                                 "-tye",
                                 text(north),
                                 text(dtm.origin_y),
                                 "-outsize",
                                 std::to_string(dtm.cols),
                                 std::to_string(dtm.rows),
                                 "-l",
                                 "ground",
                                 dir.file("ground.vrt"),
                                 dir.file("peer.bil")},
                                dir.file("gdal_grid.txt")),
              0);
    const std::string raw = test::read_file(dir.file("peer.bil"));
    // The raster is bare 4-byte floats, so its size proves that there is one value per cell before
    // the loop indexes into it.
    ASSERT_EQ(raw.size(), 4u * dtm.heights.size());

    double sum2 = 0.0;
    std::size_t compared = 0;
    std::size_t close = 0;
    for (int line = 0; line < dtm.rows; ++line)
        for (int c = 0; c < dtm.cols; ++c) {
            float peer = 0.0f;
            std::memcpy(&peer, raw.data() + 4 * (static_cast<std::size_t>(line) * dtm.cols + c), 4);
            const float ours = dtm.heights[c + static_cast<std::size_t>(dtm.rows - 1 - line) * dtm.cols];
            // The exact comparison works because -9999 is the nodata value passed above and a
            // float holds it without rounding.
            if (peer == -9999.0f || std::isnan(ours))
                continue;
            // The other program was given absolute z, so the translation is added to the local
            // height.
            const double d = ours + dtm.translation.z - peer;
            sum2 += d * d;
            close += std::fabs(d) <= 0.01 ? 1 : 0;
            ++compared;
        }
    // Skipped cells must not hollow out the test: at least about nine tenths of the interpolated
    // cells have to be compared.
    ASSERT_GT(compared, report.interpolated * 9 / 10);
    const double rms = std::sqrt(sum2 / static_cast<double>(compared));
    std::cout << "Topography TIN at 1 m against gdal_grid linear: RMS " << rms << " m over " << compared << " cells, "
              << close << " within 1 cm" << std::endl;
    RecordProperty("rms_vs_gdal_grid_linear_m", std::to_string(rms));
    // Both interpolate linearly in a Delaunay triangulation; they differ only where nearly cocircular
    // points let the two triangulators choose another diagonal.
    EXPECT_LT(rms, 0.03);
    // Multiplying first matters in integer arithmetic, as 95 / 100 alone would be 0.
    EXPECT_GT(close, compared * 95 / 100);
}

TEST(DtmRealData, EveryMethodFollowsTheGroundOfBothFiles) {
    struct Case {
        const char *file;
        int method;
        double max_rms; // metres, height_at at the ground points
    };
    for (const Case &k : {Case{"Topography.las", 0, 0.35}, Case{"Topography.las", 1, 0.25},
                          Case{"Topography.las", 2, 0.25}, Case{"MixedConifer_trees.las", 0, 0.25},
                          Case{"MixedConifer_trees.las", 1, 0.25}, Case{"MixedConifer_trees.las", 2, 0.25}}) {
        SCOPED_TRACE(std::string(k.file) + " method " + std::to_string(k.method));
        const auto cloud = test::load_data(k.file);
        // A failed ASSERT leaves the whole test, so the remaining cases are not run; a failed
        // EXPECT lets them continue.
        ASSERT_TRUE(cloud);
        DtmGenerator::Options options;
        options.method = k.method;
        // The errors below are therefore those of the smoothed surface, not of the plain
        // interpolation.
        options.smoothing = 2;
        DtmGrid dtm;
        DtmGenerator::Report report;
        std::string error;
        ASSERT_TRUE(DtmGenerator::generate(cloud.get(), options, dtm, report, error)) << error;
        // Every cell must have a height, either interpolated or filled. The vertex count below
        // relies on it.
        EXPECT_EQ(report.interpolated + report.filled, report.cells);
        const double rms = rms_at_points(dtm, class_points(*cloud, 2));
        std::cout << k.file << " method " << k.method << ": RMS at ground points " << rms << " m" << std::endl;
        EXPECT_LT(rms, k.max_rms);

        // The slope of real terrain stays in range and the mesh covers every cell.
        const std::unique_ptr<SurfaceMesh> mesh(DtmGenerator::create_mesh(dtm));
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->n_vertices(), report.cells);
        DtmGenerator::SlopeReport slope;
        ASSERT_TRUE(DtmGenerator::add_slope(dtm, mesh.get(), slope));
        EXPECT_GE(slope.min, 0.0f);
        EXPECT_LE(slope.max, 90.0f);
    }
}

} // namespace
} // namespace tq
