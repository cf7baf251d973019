/*
 * Checks the binary point cloud readers and writers against byte strings built by hand. A layout
 * struct states the counts and the data really written separately, so one generator yields both a
 * valid file and files whose counts disagree with the bytes behind them. The load tests put such a
 * file in a temporary directory, choose a translator mode where it matters, and inspect the
 * resulting cloud. The save tests go the other way and compare the whole file byte for byte. The
 * headerless format of bare float triples is covered last with the same helpers.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/point_cloud_io_bin.h>
#include <tavmar/fileio/point_cloud_io_bxyz.h>

#include "fileio_test_support.h"
#include "point_cloud_test_support.h"

namespace {

using tq::PointCloud;
using tq::Translator;
using tq::Vec3d;
using tq::Vec3f;
using tq::test::append;
using tq::test::TempDir;
using tq::test::TranslatorMode;

// The counts n, colors and normals are what the file claims, the written fields are how many
// records really follow, and the two flags drop a count field altogether. The defaults give a
// valid file of 84 bytes: 4 + 36 for the points, 4 for a zero colour count, 4 + 36 for the
// normals.
struct BinLayout {
    std::int32_t n = 3;
    std::int32_t points_written = 3;
    std::int32_t colors = 0;
    std::int32_t colors_written = 0;
    std::int32_t normals = 3;
    std::int32_t normals_written = 3;
    bool color_count = true;
    bool normal_count = true;
};

std::string bin_file(const BinLayout &layout) {
    std::string bytes;
    append(bytes, layout.n);
    // Point i is (10i, 10i + 1, 10i + 2), so a swapped axis or a shifted read shows in the values.
    for (std::int32_t i = 0; i < layout.points_written; ++i)
        for (int k = 0; k < 3; ++k)
            append(bytes, static_cast<float>(10 * i + k));
    if (layout.color_count)
        append(bytes, layout.colors);
    for (std::int32_t i = 0; i < layout.colors_written * 3; ++i)
        append(bytes, 0.5f);
    if (layout.normal_count)
        append(bytes, layout.normals);
    for (std::int32_t i = 0; i < layout.normals_written; ++i) {
        append(bytes, 0.0f);
        append(bytes, 0.0f);
        // Length 2 instead of 1: the loader must warn about it and still keep the normal as
        // stored.
        append(bytes, 2.0f);
    }
    return bytes;
}

TEST(LoadBin, ReadsPointsAndNormalsWithoutColours) {
    TempDir dir;
    tq::test::write_file(dir.file("a.bin"), bin_file(BinLayout()));
    TranslatorMode mode(Translator::OFF);
    tq::test::LogCapture log;
    PointCloud cloud;
    ASSERT_TRUE(tq::io::load_bin(dir.file("a.bin"), &cloud));
    EXPECT_EQ(cloud.n_vertices(), 3u);
    EXPECT_EQ(cloud.points()[2], Vec3f(20, 21, 22));
    EXPECT_FALSE(cloud.get_vertex_property<Vec3f>("v:color"));
    ASSERT_TRUE(cloud.get_vertex_property<Vec3f>("v:normal"));
    EXPECT_EQ(cloud.get_vertex_property<Vec3f>("v:normal")[1], Vec3f(0, 0, 2));
    EXPECT_TRUE(log.contains(el::Level::Warning, "Normals not normalized (length of the first normal vector is 2)"));
}

TEST(LoadBin, TranslatesInSinglePrecision) {
    TempDir dir;
    tq::test::write_file(dir.file("a.bin"), bin_file(BinLayout()));
    TranslatorMode mode(Translator::FIRST_VERTEX);
    PointCloud cloud;
    ASSERT_TRUE(tq::io::load_bin(dir.file("a.bin"), &cloud));
    EXPECT_EQ(cloud.points()[0], Vec3f(0, 0, 0));
    // Point 1 is (10, 11, 12) in the file; less the first vertex (0, 1, 2) it becomes (10, 10,
    // 10).
    EXPECT_EQ(cloud.points()[1], Vec3f(10, 10, 10));
    EXPECT_EQ(tq::test::translation_of(cloud), Vec3d(0, 1, 2));
}

struct MalformedBin {
    std::string name;
    BinLayout layout;
};

std::vector<MalformedBin> malformed_bins() {
    std::vector<MalformedBin> cases;
    // Every case changes a fresh valid layout, so a rejection can be traced to that one change.
    // The name becomes part of the test name and must be unique, with letters, digits and
    // underscores only.
    auto add = [&cases](const std::string &name, auto change) {
        BinLayout layout;
        change(layout);
        cases.push_back({name, layout});
    };
    add("ZeroPoints", [](BinLayout &l) { l.n = 0; });
    add("NegativePoints", [](BinLayout &l) { l.n = -3; });
    // Three floats per point make 6,000,000,000 values, which no longer fits in 32 bits.
    add("MorePointsThanTheFileHolds", [](BinLayout &l) { l.n = 2000000000; });
    add("TruncatedPoints", [](BinLayout &l) {
        l.points_written = 2;
        // Nothing may follow the two points, or the later sections would be read as the third one.
        l.color_count = l.normal_count = false;
        l.normals_written = 0;
    });
    add("MissingColorCount", [](BinLayout &l) {
        l.color_count = l.normal_count = false;
        l.normals_written = 0;
    });
    // Four colours are really present, so only comparing the count with the three points can
    // reject it.
    add("ColorCountAbovePoints", [](BinLayout &l) { l.colors = l.colors_written = 4; });
    add("NegativeColorCount", [](BinLayout &l) { l.colors = -1; });
    add("TruncatedColors", [](BinLayout &l) {
        l.colors = 3;
        l.colors_written = 2;
        // The normal section is left out because its bytes would otherwise fill in for the missing
        // third colour.
        l.normal_count = false;
        l.normals_written = 0;
    });
    add("MissingNormalCount", [](BinLayout &l) {
        l.normal_count = false;
        l.normals_written = 0;
    });
    add("NormalCountAbovePoints", [](BinLayout &l) { l.normals = 400000000; });
    add("TruncatedNormals", [](BinLayout &l) { l.normals_written = 2; });
    return cases;
}

class LoadBinMalformed : public ::testing::TestWithParam<MalformedBin> {};

TEST_P(LoadBinMalformed, FailsAndLeavesTheCloudEmpty) {
    TempDir dir;
    tq::test::write_file(dir.file("bad.bin"), bin_file(GetParam().layout));
    PointCloud cloud;
    EXPECT_FALSE(tq::io::load_bin(dir.file("bad.bin"), &cloud));
    EXPECT_EQ(cloud.vertices_size(), 0u);
    // These two properties are all that may remain: a colour or normal array added before the
    // failure must not survive it.
    EXPECT_EQ(cloud.vertex_properties(), (std::vector<std::string>{"v:point", "v:deleted"}));
    EXPECT_TRUE(cloud.model_properties().empty());
}

INSTANTIATE_TEST_SUITE_P(OneFieldChanged, LoadBinMalformed, ::testing::ValuesIn(malformed_bins()),
                         [](const ::testing::TestParamInfo<MalformedBin> &info) { return info.param.name; });

TEST(SaveBin, WritesColoursAndAZeroNormalCount) {
    TempDir dir;
    PointCloud cloud;
    cloud.add_vertex(Vec3f(1, 2, 3));
    cloud.add_vertex(Vec3f(4, 5, 6));
    // Only vertex 1 gets a colour; vertex 0 keeps the default, expected below as three zeros.
    cloud.add_vertex_property<Vec3f>("v:color")[1] = Vec3f(0.25f, 0.5f, 1);
    ASSERT_TRUE(tq::io::save_bin(dir.file("c.bin"), &cloud));
    std::string expected;
    append(expected, std::int32_t(2));
    for (const float v : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f})
        append(expected, v);
    append(expected, std::int32_t(2));
    for (const float v : {0.f, 0.f, 0.f, 0.25f, 0.5f, 1.f})
        append(expected, v);
    append(expected, std::int32_t(0));
    EXPECT_EQ(tq::test::read_file(dir.file("c.bin")), expected);
}

TEST(Bxyz, CountsWholeTriplesAndIgnoresSurplusBytes) {
    TempDir dir;
    std::string bytes;
    for (const float v : {1.f, 2.f, 3.f, 4.f, 5.f, 6.f})
        append(bytes, v);
    // 24 bytes make two triples and the 25th is surplus; the 11 bytes of the second file fall one
    // short of a single triple.
    tq::test::write_file(dir.file("two.bxyz"), bytes + "x");
    tq::test::write_file(dir.file("short.bxyz"), bytes.substr(0, 11));
    TranslatorMode mode(Translator::REFERENCE_POINT, Vec3d(0.5, 0.5, 0.5));
    PointCloud cloud;
    ASSERT_TRUE(tq::io::load_bxyz(dir.file("two.bxyz"), &cloud));
    EXPECT_EQ(cloud.n_vertices(), 2u);
    EXPECT_EQ(cloud.points()[1], Vec3f(3.5f, 4.5f, 5.5f));
    EXPECT_EQ(tq::test::translation_of(cloud), Vec3d(0.5, 0.5, 0.5));
    tq::test::LogCapture log;
    PointCloud other;
    EXPECT_FALSE(tq::io::load_bxyz(dir.file("short.bxyz"), &other));
    // A file without a whole triple fails to load, but no error is logged for it.
    EXPECT_TRUE(log.of_level(el::Level::Error).empty());
    EXPECT_EQ(other.vertices_size(), 0u);
}

TEST(Bxyz, SavesAbsoluteLivePoints) {
    TempDir dir;
    PointCloud cloud;
    cloud.add_vertex(Vec3f(1, 2, 3));
    cloud.add_vertex(Vec3f(9, 9, 9));
    cloud.add_model_property<Vec3d>("translation")[0] = Vec3d(1000, 2000, 0);
    // The deleted vertex must be left out of the file, and the live one is written with the
    // translation added: (1 + 1000, 2 + 2000, 3 + 0).
    cloud.delete_vertex(PointCloud::Vertex(1));
    ASSERT_TRUE(tq::io::save_bxyz(dir.file("p.bxyz"), &cloud));
    std::string expected;
    for (const float v : {1001.f, 2002.f, 3.f})
        append(expected, v);
    EXPECT_EQ(tq::test::read_file(dir.file("p.bxyz")), expected);
}

} // namespace
