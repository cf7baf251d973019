/*
 * Checks the PTX reader, which hands out one cloud per scan until it returns null, and the
 * line-based stream class for parsing text. Scans are put together from a header helper and
 * literal point lines, and a shared function drains the reader and takes ownership of the clouds.
 * The malformed inputs run through that same function and must give no cloud, with the expected
 * error in the log. Since numbers are extracted line by line, a line that is too short is an error
 * and cannot borrow from the next.
 */
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/line_input_stream.h>
#include <tavmar/fileio/point_cloud_io_ptx.h>

#include "fileio_test_support.h"
#include "point_cloud_test_support.h"

namespace {

using tq::PointCloud;
using tq::Vec3f;
using tq::io::PointCloudIO_ptx;
using tq::test::TempDir;

const std::string identity_scanner = "0 0 0\n1 0 0\n0 1 0\n0 0 1\n";

// A scan header with the given dimensions and a transformation that translates by (tx, ty, tz).
std::string scan_header(const std::string &rows, const std::string &cols, float tx = 0, float ty = 0, float tz = 0) {
    std::ostringstream text;
    // The dimensions are strings so that callers can pass text that is no number. The translation
    // stands in the fourth matrix line, so points multiply the matrix as row vectors.
    text << rows << "\n"
         << cols << "\n"
         << identity_scanner << "1 0 0 0\n0 1 0 0\n0 0 1 0\n"
         << tx << " " << ty << " " << tz << " 1\n";
    return text.str();
}

std::vector<std::unique_ptr<PointCloud>> read_all(const std::string &file) {
    PointCloudIO_ptx reader(file);
    std::vector<std::unique_ptr<PointCloud>> clouds;
    while (PointCloud *cloud = reader.load_next())
        clouds.emplace_back(cloud);
    // Once the end is reached, a further call must still return null.
    EXPECT_EQ(reader.load_next(), nullptr);
    return clouds;
}

TEST(Ptx, ReadsEveryScanTransformedAndNamed) {
    TempDir dir;
    const std::string file = dir.file("site.ptx");
    // The first scan moves (1, 2, 3) to (11, 22, 33). In the last one the first point has no
    // colour, so the colour on its second line is ignored, and its final line is complete without
    // a newline.
    const std::string text = scan_header("2", "1", 10, 20, 30) + "1 2 3 0.5 255 128 0\n0 0 0 0.1 0 0 255\n" +
                             scan_header("1", "1") + "5 5 5 0.2\n" + // a single point: skipped
                             scan_header("1", "3") + "1 1 1 0.3\n2 2 2 0.4 9 9 9\n3 3 3 0.5";
    tq::test::write_file(file, text);
    const auto clouds = read_all(file);
    ASSERT_EQ(clouds.size(), 2u);
    EXPECT_EQ(clouds[0]->name(), dir.file("site-#0"));
    // Numbering counts the clouds returned, so the skipped scan leaves no gap.
    EXPECT_EQ(clouds[1]->name(), dir.file("site-#1"));
    EXPECT_EQ(clouds[0]->points(), (std::vector<Vec3f>{{11, 22, 33}, {10, 20, 30}}));
    const auto color = clouds[0]->get_vertex_property<Vec3f>("v:color");
    ASSERT_TRUE(color);
    EXPECT_EQ(color[0], Vec3f(1, 128 / 255.0f, 0));
    EXPECT_EQ(color[1], Vec3f(0, 0, 1));
    EXPECT_EQ(clouds[1]->n_vertices(), 3u);
    EXPECT_FALSE(clouds[1]->get_vertex_property<Vec3f>("v:color"));
    // The scan's matrix is applied to the points themselves and not recorded as a translation.
    EXPECT_FALSE(clouds[1]->get_model_property<tq::Vec3d>("translation"));
}

TEST(Ptx, SkipsPointsWithZeroHomogeneousCoordinate) {
    TempDir dir;
    const std::string file = dir.file("w.ptx");
    // Fourth row (1, 0, 0, 0): w = x, so the point with x = 0 has no finite image.
    const std::string text =
        "1\n3\n" + identity_scanner + "2 0 0 1\n0 2 0 0\n0 0 2 0\n0 0 0 0\n" + "1 2 3 0\n0 5 5 0\n2 4 6 0\n";
    tq::test::write_file(file, text);
    const auto clouds = read_all(file);
    ASSERT_EQ(clouds.size(), 1u);
    // The last number of each of the first three matrix lines makes w equal to x. For (2, 4, 6)
    // the product is (4, 8, 12) with w = 2, which divides to (2, 4, 6); the first point gives the
    // same with w = 1, and the middle one is dropped.
    EXPECT_EQ(clouds[0]->points(), (std::vector<Vec3f>{{2, 4, 6}, {2, 4, 6}}));
    for (const Vec3f &p : clouds[0]->points())
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

struct BadPtx {
    std::string name;
    std::string text;
    std::string message; // empty: no error expected
};

std::vector<BadPtx> bad_ptx() {
    const std::string good_points = "1 2 3 0.5\n4 5 6 0.5\n";
    // Point indices in the messages start at 0, so "2_th" is the third point. The first point
    // decides whether colours are required of the others. The huge scan has 4294967295 squared
    // points, which would wrap to 1 in 32 bits and look harmless.
    return {
        {"Empty", "", ""},
        {"ZeroDimension", scan_header("0", "2") + good_points, "height == 0 || width == 0"},
        {"HeightNotANumber", scan_header("x", "2") + good_points, "Failed reading 'height'"},
        {"WidthNotANumber", scan_header("1", "y") + good_points, "Failed reading 'width'"},
        {"MissingWidth", "2\n", "Failed reading file header"},
        {"ShortScannerLine", "1\n2\n0 0\n1 0 0\n0 1 0\n0 0 1\n" + good_points,
         "Failed reading sensor transformation matrix"},
        {"ShortTransformLine", "1\n2\n" + identity_scanner + "1 0 0\n" + good_points,
         "Failed reading point cloud transformation matrix"},
        {"FirstPointWithoutIntensity", scan_header("1", "2") + "1 2 3\n4 5 6 0\n", "Failed reading the first point"},
        {"MissingPoint", scan_header("1", "3") + good_points, "Failed reading the 2_th point"},
        {"MissingColour", scan_header("1", "2") + "1 2 3 0 1 1 1\n4 5 6 0\n", "Failed reading color of the 1_th"},
        {"HugeScan", scan_header("4294967295", "4294967295") + good_points, "more than a cloud holds"},
    };
}

class PtxMalformed : public ::testing::TestWithParam<BadPtx> {};

TEST_P(PtxMalformed, YieldsNoCloud) {
    TempDir dir;
    const std::string file = dir.file("bad.ptx");
    tq::test::write_file(file, GetParam().text);
    // The capture has to exist before the file is read, or the error would be missed.
    tq::test::LogCapture log;
    EXPECT_TRUE(read_all(file).empty());
    if (GetParam().message.empty())
        EXPECT_TRUE(log.of_level(el::Level::Error).empty());
    else
        EXPECT_TRUE(log.contains(el::Level::Error, GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(OneFieldChanged, PtxMalformed, ::testing::ValuesIn(bad_ptx()),
                         [](const ::testing::TestParamInfo<BadPtx> &info) { return info.param.name; });

TEST(Ptx, ReportsAMissingFile) {
    TempDir dir;
    tq::test::LogCapture log;
    PointCloudIO_ptx reader(dir.file("none.ptx"));
    EXPECT_EQ(reader.load_next(), nullptr);
    EXPECT_TRUE(log.contains(el::Level::Error, "Could not open file: " + dir.file("none.ptx")));
}

TEST(LineInputStream, ExtractsFromTheCurrentLineWhateverTheLocale) {
    tq::test::CommaLocale comma;
    std::istringstream text("1.5 2 rest\n\n7");
    tq::io::LineInputStream in(text);
    // Nothing can be extracted until a line has been fetched.
    in.get_line();
    float a = 0;
    int b = 0;
    std::string word;
    in >> a >> b >> word;
    EXPECT_EQ(a, 1.5f);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(word, "rest");
    EXPECT_FALSE(in.fail());
    in >> b;
    // The first line is used up; extraction fails and does not run on into the next line.
    EXPECT_TRUE(in.fail());
    in.get_line();
    EXPECT_EQ(in.line(), "");
    in >> b;
    EXPECT_TRUE(in.fail());
    in.get_line();
    in >> b;
    // Fetching a new line clears the earlier failure, so the 7 is read normally.
    EXPECT_EQ(b, 7);
    EXPECT_TRUE(in.eof());
    in.get_line();
    EXPECT_TRUE(in.fail());
    // Reading past the end also empties the line, so the old "7" cannot be parsed twice.
    EXPECT_EQ(in.line(), "");
}

} // namespace
