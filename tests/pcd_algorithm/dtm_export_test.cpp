/*
 * Writes small hand-made grids through the DTM exporter and checks the resulting files at three
 * levels: exact text for ESRI ASCII, byte offsets for GeoTIFF, and what the GDAL command line
 * tools read back from both. A test builds a DtmGrid, saves it in a temporary directory of its own
 * and reads the bytes back from disk. Grids hold local heights from the south row upwards with NaN
 * for an empty cell, while the files hold heights with translation.z added, the north row first
 * and -9999 for no data. The GDAL test needs gdalinfo and gdallocationinfo to be runnable.
 */
#include <pcd_algorithm/dtm_export.h>

#include "dtm_test_support.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tq {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The 2 x 1 grid of the format notes: heights 1 and NaN, translation.z 10, origin (100, 200), cell 0.5.
DtmGrid two_cells() {
    DtmGrid grid = test::make_grid(2, 1, {1.0f, kNaN}, 0.5);
    grid.origin_x = 100.0;
    grid.origin_y = 200.0;
    // The x and y parts, 3 and 4, must not show up in the files: the expected corner stays (100,
    // 200) because the origin is already absolute. Only z is added, so 1 becomes 11.
    grid.translation = Vec<3, double>(3.0, 4.0, 10.0);
    return grid;
}

// 4 x 3 cells of 2.5 m at (155000.5, 463000.25); value of (c, r) = 10 c + r + 0.125 (local), 0.5 m offset.
DtmGrid georeferenced_grid() {
    DtmGrid grid;
    grid.cols = 4;
    grid.rows = 3;
    grid.cell_size = 2.5;
    grid.origin_x = 155000.5;
    grid.origin_y = 463000.25;
    grid.translation = Vec<3, double>(155000.0, 463000.0, 0.5);
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c)
            grid.heights.push_back(10.0f * c + r + 0.125f);
    // Index 6 is cell (2, 1), an interior cell, so the no-data value is tested away from the
    // grid's edge.
    grid.heights[2 + 1 * 4] = kNaN;
    return grid;
}

// Reads a little-endian number by starting at its highest byte and shifting down to the lowest.
// The cast to unsigned char stops bytes of 0x80 and above from being sign-extended into the upper
// bits. The caller must make sure that offset + 3 is inside the string.
std::uint32_t u32_at(const std::string &bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return v;
}

// Gathers the eight little-endian bytes as an integer first, then copies the bits into a double,
// because a numeric conversion would change the value.
double f64_at(const std::string &bytes, std::size_t offset) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | static_cast<unsigned char>(bytes[offset + i]);
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

TEST(DtmExport, EsriAsciiOfTwoCells) {
    tav_test::TempDir dir;
    const std::string path = dir.file("dtm.asc");
    ASSERT_TRUE(DtmExport::save_esri_ascii(two_cells(), path));
    EXPECT_EQ(test::read_file(path), "ncols 2\nnrows 1\nxllcorner 100\nyllcorner 200\ncellsize 0.5\n"
                                     "NODATA_value -9999\n11.000 -9999.000\n");
    const std::string wkt = test::read_file(dir.file("dtm.prj"));
    // A result of 0 from rfind with start position 0 means the text begins with this string. The
    // next checks pin the closing authority code and a single line without a newline at its end.
    EXPECT_EQ(wkt.rfind("PROJCS[\"Amersfoort / RD New\"", 0), 0u);
    EXPECT_NE(wkt.find("AUTHORITY[\"EPSG\",\"28992\"]]"), std::string::npos);
    EXPECT_EQ(wkt.find('\n'), std::string::npos);
    EXPECT_EQ(wkt.back(), ']');
}

TEST(DtmExport, EsriAsciiHeaderNumbersAndSidecarNames) {
    tav_test::TempDir dir;
    std::filesystem::create_directories(dir.file("a/b.c"));
    DtmGrid grid = two_cells();
    grid.origin_x = 123.25;
    grid.origin_y = 150.0;
    grid.cell_size = 1.0 / 3.0;
    grid.translation.z = 0.0;
    // The directory has a dot in its name and the file has no extension. Replacing everything
    // after the last dot of the whole path would give a/b.prj instead of a/b.c/dtm.prj.
    const std::string path = dir.file("a/b.c/dtm");
    ASSERT_TRUE(DtmExport::save_esri_ascii(grid, path));
    EXPECT_TRUE(std::filesystem::exists(dir.file("a/b.c/dtm.prj")));
    // Header numbers drop trailing zeros and keep 12 significant digits, as 1/3 shows, while
    // heights have three decimals. With translation.z at 0 the height 1 stays 1.000.
    EXPECT_EQ(test::read_file(path), "ncols 2\nnrows 1\nxllcorner 123.25\nyllcorner 150\ncellsize 0.333333333333\n"
                                     "NODATA_value -9999\n1.000 -9999.000\n");
}

TEST(DtmExport, GeoTiffLayoutOfTwoCells) {
    tav_test::TempDir dir;
    const std::string path = dir.file("dtm.tif");
    ASSERT_TRUE(DtmExport::save_geotiff(two_cells(), path));
    const std::string bytes = test::read_file(path);
    // The size adds up as 8 header bytes, 8 bytes for two floats, a directory of 2 + 15 * 12 + 4 =
    // 186 bytes from offset 16, and the values stored behind it from offset 202. Later offsets are
    // written as a base plus the 8 pixel bytes, so another cell count would shift them.
    ASSERT_EQ(bytes.size(), 312u);
    // The explicit length keeps the zero byte, at which a plain C string would end.
    EXPECT_EQ(bytes.substr(0, 4), std::string("II\x2a\x00", 4));
    EXPECT_EQ(u32_at(bytes, 4), 16u);
    float first = 0.0f, second = 0.0f;
    std::memcpy(&first, bytes.data() + 8, 4);
    std::memcpy(&second, bytes.data() + 12, 4);
    EXPECT_EQ(first, 11.0f);
    EXPECT_EQ(second, -9999.0f);
    EXPECT_EQ(bytes[16], 15);                             // entry count
    EXPECT_DOUBLE_EQ(f64_at(bytes, 194 + 8), 0.5);        // pixel scale x
    EXPECT_DOUBLE_EQ(f64_at(bytes, 218 + 8 + 24), 100.0); // tie point x
    // A tie point is six doubles, pixel position first and map position second, so x is at byte 24
    // and y at byte 32. The north edge is 200 + 1 row * 0.5 = 200.5.
    EXPECT_DOUBLE_EQ(f64_at(bytes, 218 + 8 + 32), 200.5); // tie point y: the north edge
    EXPECT_EQ(bytes.substr(298 + 8, 6), std::string("-9999\0", 6));
}

TEST(DtmExport, UnwritablePathFailsAndCreatesNothing) {
    tav_test::TempDir dir;
    EXPECT_FALSE(DtmExport::save_esri_ascii(two_cells(), dir.file("missing/dtm.asc")));
    EXPECT_FALSE(DtmExport::save_geotiff(two_cells(), dir.file("missing/dtm.tif")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // An existing file is replaced.
    const std::string path = dir.file("dtm.tif");
    // The larger grid goes first, 12 floats against 2, so bytes left over from it would make the
    // second file longer than 312.
    ASSERT_TRUE(DtmExport::save_geotiff(georeferenced_grid(), path));
    ASSERT_TRUE(DtmExport::save_geotiff(two_cells(), path));
    EXPECT_EQ(std::filesystem::file_size(path), 312u);
    // One directory entry means that neither a temporary file nor a sidecar remains next to the
    // GeoTIFF.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

// Parsing with exceptions off turns malformed output into a discarded value, which the caller has
// to test before indexing. The -stats option supplies the minimum and maximum that the caller
// reads.
nlohmann::json gdalinfo(const std::string &path, const tav_test::TempDir &dir) {
    const std::string out = dir.file("gdalinfo.json");
    EXPECT_EQ(test::run_program({"gdalinfo", "-json", "-stats", path}, out), 0);
    return nlohmann::json::parse(test::read_file(out), nullptr, false);
}

// Pixel and line are counted from the north-west corner. If the tool prints no number, std::stod
// throws and the test fails there.
double value_at(const std::string &path, int pixel, int line, const tav_test::TempDir &dir) {
    const std::string out = dir.file("location.txt");
    EXPECT_EQ(
        test::run_program({"gdallocationinfo", "-valonly", path, std::to_string(pixel), std::to_string(line)}, out), 0);
    return std::stod(test::read_file(out));
}

// Both formats as GDAL reads them: size, geotransform, EPSG:28992, Float32, no-data and cell values.
TEST(DtmExport, GdalReadsBothFormats) {
    tav_test::TempDir dir;
    const DtmGrid grid = georeferenced_grid();
    const std::string asc = dir.file("dtm.asc");
    const std::string tif = dir.file("dtm.tif");
    ASSERT_TRUE(DtmExport::save_esri_ascii(grid, asc));
    ASSERT_TRUE(DtmExport::save_geotiff(grid, tif));
    for (const std::string &path : {asc, tif}) {
        SCOPED_TRACE(path);
        const nlohmann::json info = gdalinfo(path, dir);
        ASSERT_FALSE(info.is_discarded());
        EXPECT_EQ(info["size"], nlohmann::json::array({4, 3}));
        const std::vector<double> transform = info["geoTransform"];
        // GDAL's order is west edge, pixel width, rotation, north edge, rotation, negative pixel
        // height. The north edge lies 3 rows * 2.5 = 7.5 above the grid's origin.
        const std::vector<double> expected = {155000.5, 2.5, 0.0, 463000.25 + 7.5, 0.0, -2.5};
        ASSERT_EQ(transform.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_DOUBLE_EQ(transform[i], expected[i]) << i;
        const std::string wkt = info["coordinateSystem"]["wkt"];
        EXPECT_NE(wkt.find("Amersfoort / RD New"), std::string::npos);
        EXPECT_NE(wkt.find("28992"), std::string::npos);
        const auto &band = info["bands"][0];
        EXPECT_EQ(band["type"], "Float32");
        EXPECT_EQ(band["noDataValue"].get<double>(), -9999.0);
        // 0.125 plus the 0.5 offset. The hole must be left out of the statistics, or the minimum
        // would be -9999.
        EXPECT_NEAR(band["minimum"].get<double>(), 0.625, 1e-6);  // (0, 0)
        EXPECT_NEAR(band["maximum"].get<double>(), 32.625, 1e-6); // (3, 2)
        // Pixel / line count from the north-west corner; cell (c, r) is at line rows - 1 - r.
        EXPECT_NEAR(value_at(path, 0, 2, dir), 0.625, 1e-6);
        EXPECT_NEAR(value_at(path, 3, 0, dir), 32.625, 1e-6);
        // The middle line is row 3 - 1 - 1 = 1, so cell (1, 1) gives 10 + 1 + 0.125 + 0.5 =
        // 11.625, and the next check hits the hole at (2, 1).
        EXPECT_NEAR(value_at(path, 1, 1, dir), 11.625, 1e-6);
        EXPECT_NEAR(value_at(path, 2, 1, dir), -9999.0, 1e-6);
    }
}

} // namespace
} // namespace tq
