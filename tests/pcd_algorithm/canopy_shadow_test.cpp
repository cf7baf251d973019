#include <pcd_algorithm/canopy_shadow.h>

#include "canopy_test_support.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tq {
namespace {

using Voxel = PointCloudVoxelizer::Voxel;

const Vec<3, double> kTranslation(1000.0, 2000.0, 0.0);
const double kDegrees = std::atan(1.0) / 45.0;

Voxel voxel_at(float x, float y, float z) {
    Voxel voxel;
    voxel.center = Vec<3, float>(x, y, z);
    return voxel;
}

// A column of unit voxels standing on the ground at (x, y), `count` voxels high.
void add_column(std::vector<Voxel> &voxels, float x, float y, int count) {
    for (int i = 0; i < count; ++i)
        voxels.push_back(voxel_at(x, y, i + 0.5f));
}

// cols x rows cells of 1 m from absolute (1000, 2000): local 0..cols, 0..rows, flat at height 0.
DtmGrid flat_dtm(int cols, int rows) {
    return canopy_test::make_dtm(cols, rows, 1.0, 1000.0, 2000.0, kTranslation, [](float, float) { return 0.0f; });
}

Vec<3, float> sun_direction(double azimuth, double elevation) {
    const double a = azimuth * kDegrees, e = elevation * kDegrees;
    return Vec<3, float>(static_cast<float>(std::sin(a) * std::cos(e)), static_cast<float>(std::cos(a) * std::cos(e)),
                         static_cast<float>(std::sin(e)));
}

// Brute force: the length of the ray p + t s (t >= 0) inside the union of the voxel cubes, each grown by
// margin on every side, sampled at the midpoints of steps of dt over the stretch where the ray is inside the
// cubes' bounding box.
double sampled_length_inside(const Vec<3, float> &p, const Vec<3, float> &s, const std::vector<Voxel> &voxels,
                             float voxel_size, double margin) {
    const double h = voxel_size / 2.0 + margin;
    Vec<3, float> low = voxels[0].center, high = voxels[0].center;
    for (const Voxel &v : voxels) {
        low = comp_min(low, v.center);
        high = comp_max(high, v.center);
    }
    double t_begin = 0.0, t_end = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double lo = low[i] - h, hi = high[i] + h;
        if (s[i] == 0.0f) {
            if (p[i] < lo || p[i] > hi)
                return 0.0;
            continue;
        }
        const double ta = (lo - p[i]) / s[i], tb = (hi - p[i]) / s[i];
        t_begin = std::max(t_begin, std::min(ta, tb));
        t_end = std::min(t_end, std::max(ta, tb));
    }
    const double dt = 1e-3;
    double length = 0.0;
    for (double t = t_begin + dt / 2; t < t_end; t += dt) {
        const double x = p.x + t * s.x, y = p.y + t * s.y, z = p.z + t * s.z;
        for (const Voxel &v : voxels)
            if (std::abs(x - v.center.x) <= h && std::abs(y - v.center.y) <= h && std::abs(z - v.center.z) <= h) {
                length += dt;
                break;
            }
    }
    return length;
}

struct ShadowRun {
    bool ok = false;
    DtmGrid light;
    CanopyShadow::Report report;
    std::string error;
};

ShadowRun run(const CanopyShadow &shadow, const DtmGrid &dtm, const CanopyShadow::Options &options) {
    ShadowRun r;
    r.ok = shadow.compute(dtm, options, r.light, r.report, r.error);
    return r;
}

// Value of the light raster at local x, y (cell lookup).
float light_at(const DtmGrid &light, double x, double y) {
    const int k = static_cast<int>((x + light.translation.x - light.origin_x) / light.cell_size);
    const int r = static_cast<int>((y + light.translation.y - light.origin_y) / light.cell_size);
    return light.heights[static_cast<std::size_t>(k) + static_cast<std::size_t>(r) * light.cols];
}

// Every light cell against the brute-force ray sampler, opaque and porous, for a set of sun directions.
void expect_matches_sampler(const std::vector<Voxel> &voxels, int dtm_size) {
    CanopyShadow shadow;
    shadow.set_voxels(voxels, 1.0f);
    const DtmGrid dtm = flat_dtm(dtm_size, dtm_size);
    const double suns[][2] = {{90, 45}, {135, 45}, {200, 30}, {0, 60}, {300, 45}, {45, 10}, {250, 80}};
    for (const auto &sun : suns) {
        SCOPED_TRACE(::testing::Message() << "azimuth " << sun[0] << ", elevation " << sun[1]);
        CanopyShadow::Options options;
        options.azimuth = sun[0];
        options.elevation = sun[1];
        options.resolution = 0.25;
        options.model = 1;
        const ShadowRun porous = run(shadow, dtm, options);
        options.model = 0;
        const ShadowRun opaque = run(shadow, dtm, options);
        ASSERT_TRUE(porous.ok && opaque.ok);
        ASSERT_EQ(porous.light.cols, 4 * dtm_size);
        ASSERT_EQ(porous.report.cells, static_cast<std::size_t>(16 * dtm_size * dtm_size));
        const Vec<3, float> s = sun_direction(sun[0], sun[1]);
        // Rays that graze a cube edge within 1 mm may count as hits in the opaque model; they are left out
        // there and bound the shaded count.
        std::size_t surely_shaded = 0, maybe_shaded = 0, mismatches = 0;
        for (int r = 0; r < porous.light.rows; ++r)
            for (int k = 0; k < porous.light.cols; ++k) {
                const Vec<3, float> p(static_cast<float>((k + 0.5) * 0.25), static_cast<float>((r + 0.5) * 0.25),
                                      0.05f);
                const double length = sampled_length_inside(p, s, voxels, 1.0f, 0.0);
                const bool hit = sampled_length_inside(p, s, voxels, 1.0f, -1e-3) > 0.0;
                const bool near = sampled_length_inside(p, s, voxels, 1.0f, 1e-3) > 0.0;
                const std::size_t cell = static_cast<std::size_t>(k) + static_cast<std::size_t>(r) * porous.light.cols;
                if (std::abs(porous.light.heights[cell] - std::exp(-0.5 * length)) > 2e-3)
                    ++mismatches;
                if (hit)
                    mismatches += opaque.light.heights[cell] != 0.0f;
                if (!near)
                    mismatches += opaque.light.heights[cell] != 1.0f;
                surely_shaded += hit;
                maybe_shaded += near;
            }
        EXPECT_EQ(mismatches, 0u);
        EXPECT_GT(surely_shaded, 10u);
        EXPECT_GE(opaque.report.shaded_cells, surely_shaded);
        EXPECT_LE(opaque.report.shaded_cells, maybe_shaded);
    }
}

TEST(CanopyShadow, SingleColumnShadowMatchesBruteForceRays) {
    std::vector<Voxel> voxels;
    add_column(voxels, 10.5f, 10.5f, 6);
    expect_matches_sampler(voxels, 20);
}

TEST(CanopyShadow, RaysCrossingSeveralColumnsMatchBruteForceRays) {
    // Columns on one lattice with gaps between them, one of them lifted off the ground like a crown.
    std::vector<Voxel> voxels;
    add_column(voxels, 8.5f, 8.5f, 4);
    add_column(voxels, 10.5f, 9.5f, 7);
    for (int i = 3; i < 6; ++i)
        voxels.push_back(voxel_at(9.5f, 12.5f, i + 0.5f));
    expect_matches_sampler(voxels, 20);
}

TEST(CanopyShadow, SunAt45DegreesCastsTheColumnShadowWestward) {
    // Sun in the east at 45 degrees: a 6 m column on [10, 11] x [10, 11] shades x from 10 - 6 to 11.
    std::vector<Voxel> voxels;
    add_column(voxels, 10.5f, 10.5f, 6);
    CanopyShadow shadow;
    shadow.set_voxels(voxels, 1.0f);
    EXPECT_TRUE(shadow.has_voxels());
    CanopyShadow::Options options;
    options.azimuth = 90.0;
    options.resolution = 0.25;
    const ShadowRun r = run(shadow, flat_dtm(20, 20), options);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(light_at(r.light, 4.2, 10.5), 0.0f);
    EXPECT_EQ(light_at(r.light, 10.9, 10.1), 0.0f);
    EXPECT_EQ(light_at(r.light, 3.8, 10.5), 1.0f);  // beyond the tip (5.95 m of column above 0.05 m)
    EXPECT_EQ(light_at(r.light, 11.1, 10.5), 1.0f); // sunward side
    EXPECT_EQ(light_at(r.light, 7.0, 9.8), 1.0f);   // beside the shadow
    EXPECT_EQ(r.report.cells, 6400u);
    EXPECT_GT(r.report.mean_light, 0.9f);
    EXPECT_LT(r.report.mean_light, 1.0f);
}

TEST(CanopyShadow, SunOverheadThroughTwoCells) {
    // One voxel of 2 m hanging 2..4 m above flat ground: cells of 1 m, two of them above every ground point
    // under it.
    CanopyShadow shadow;
    shadow.set_voxels({voxel_at(5.0f, 5.0f, 3.0f)}, 2.0f);
    CanopyShadow::Options options;
    options.elevation = 90.0;
    options.resolution = 0.5;
    options.model = 0;
    ShadowRun r = run(shadow, flat_dtm(10, 10), options);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(light_at(r.light, 4.25, 5.75), 0.0f);
    EXPECT_EQ(light_at(r.light, 6.25, 5.75), 1.0f);
    EXPECT_EQ(r.report.shaded_cells, 16u);
    options.model = 1;
    r = run(shadow, flat_dtm(10, 10), options);
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(light_at(r.light, 4.25, 5.75), std::exp(-0.5 * 2.0), 1e-6);
    EXPECT_NEAR(light_at(r.light, 5.75, 4.25), 0.368, 1e-3);
    EXPECT_EQ(r.report.shaded_cells, 16u);
}

TEST(CanopyShadow, InsideAndBesideTheGrid) {
    CanopyShadow shadow;
    shadow.set_voxels({voxel_at(5.5f, 5.5f, 0.5f)}, 1.0f);
    CanopyShadow::Options options;
    options.resolution = 0.5;
    // A ground point inside the occupied cell is dark whatever the sun.
    options.elevation = 10.0;
    ShadowRun r = run(shadow, flat_dtm(10, 10), options);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(light_at(r.light, 5.25, 5.25), 0.0f);
    // A low sun from the north-west: rays from the north-east of the voxel pass beside the grid.
    options.azimuth = 315.0;
    r = run(shadow, flat_dtm(10, 10), options);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(light_at(r.light, 8.25, 8.25), 1.0f);
    EXPECT_EQ(light_at(r.light, 8.25, 2.25), 0.0f); // its shadow runs south-east
    EXPECT_EQ(light_at(r.light, 5.25, 5.75), 0.0f);
}

TEST(CanopyShadow, DtmHolesStayEmptyAndUncounted) {
    DtmGrid dtm = flat_dtm(4, 4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    dtm.heights[0] = dtm.heights[15] = nan;
    CanopyShadow shadow;
    shadow.set_voxels({voxel_at(1.5f, 1.5f, 0.5f)}, 1.0f);
    CanopyShadow::Options options;
    options.resolution = 1.0;
    options.elevation = 90.0;
    ShadowRun r = run(shadow, dtm, options);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(std::isnan(r.light.heights[0]));
    EXPECT_TRUE(std::isnan(r.light.heights[15]));
    EXPECT_EQ(r.light.heights[1 + 1 * 4], 0.0f); // under the voxel
    EXPECT_EQ(r.report.cells, 14u);
    EXPECT_EQ(r.report.shaded_cells, 1u);
    EXPECT_FLOAT_EQ(r.report.mean_light, 13.0f / 14.0f);
    EXPECT_EQ(r.light.translation, (Vec<3, double>(1000.0, 2000.0, 0.0)));

    std::fill(dtm.heights.begin(), dtm.heights.end(), nan);
    r = run(shadow, dtm, options);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "The DTM has no cells.");
}

TEST(CanopyShadow, RefusesWithItsSentences) {
    const DtmGrid dtm = flat_dtm(4, 4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *name;
        std::vector<Voxel> voxels;
        float voxel_size;
        bool cleared;
    };
    const Case cases[] = {
        {"new object", {}, 1.0f, false},
        {"no voxels", {}, 1.0f, false},
        {"voxel size 0 (coinciding points)", {voxel_at(1, 1, 1), voxel_at(2, 2, 2)}, 0.0f, false},
        {"negative voxel size", {voxel_at(1, 1, 1)}, -1.0f, false},
        {"voxel size not a number", {voxel_at(1, 1, 1)}, nan, false},
        {"only voxels not at a number", {voxel_at(nan, 1, 1)}, 1.0f, false},
        {"after clear", {voxel_at(1, 1, 1)}, 1.0f, true},
    };
    for (const Case &c : cases) {
        CanopyShadow shadow;
        if (std::string(c.name) != "new object")
            shadow.set_voxels(c.voxels, c.voxel_size);
        if (c.cleared)
            shadow.clear();
        EXPECT_FALSE(shadow.has_voxels()) << c.name;
        CanopyShadow::Options options;
        ShadowRun r = run(shadow, dtm, options);
        r.error = "old";
        r.light.cols = 7;
        r.ok = shadow.compute(dtm, options, r.light, r.report, r.error);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.error, "There are no voxels.") << c.name;
        EXPECT_EQ(r.light.cols, 7) << c.name; // untouched
        EXPECT_EQ(r.report.cells, 0u) << c.name;
    }
}

TEST(CanopyShadow, LightRasterIsCappedAt4MillionCells) {
    // Far from the DTM and with a high sun every ray misses the grid at once.
    CanopyShadow shadow;
    shadow.set_voxels({voxel_at(-500.0f, -500.0f, 0.5f)}, 1.0f);
    const DtmGrid dtm = flat_dtm(1000, 1000);
    CanopyShadow::Options options;
    options.elevation = 80.0;
    options.resolution = 0.5;
    ShadowRun r = run(shadow, dtm, options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.light.cols, 2000);
    EXPECT_EQ(r.report.cells, 4000000u);
    EXPECT_FLOAT_EQ(r.report.mean_light, 1.0f);
    for (const double resolution : {0.49, 0.0, -0.5, std::numeric_limits<double>::quiet_NaN(), 1e-300}) {
        options.resolution = resolution;
        r = run(shadow, dtm, options);
        EXPECT_FALSE(r.ok) << resolution;
        EXPECT_EQ(r.error, "The resolution is too fine for this area.") << resolution;
        EXPECT_TRUE(r.light.heights.empty()) << resolution;
    }
}

TEST(CanopyShadow, WideSpreadVoxelsCoarsenTheGridAndStillCastShadow) {
    // 6001^3 cells at the first size (beyond 32 bits); doubling brings it under 200,000,000 cells, where
    // the 1 m voxels are smaller than a cell and each keeps the cell of its centre.
    CanopyShadow shadow;
    shadow.set_voxels({voxel_at(2.5f, 2.5f, 1.5f), voxel_at(3000.0f, 3000.0f, 3000.0f)}, 1.0f);
    CanopyShadow::Options options;
    options.elevation = 90.0;
    options.resolution = 1.0;
    const ShadowRun r = run(shadow, flat_dtm(8, 8), options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(light_at(r.light, 2.5, 2.5), 0.0f);
    EXPECT_GT(r.report.shaded_cells, 0u);
}

} // namespace
} // namespace tq
