/*
 * Tests the text (vg) and binary (bvg) readers and writers of PointCloudIO_vg directly. Small
 * builders assemble well-formed files, tables of cases then spoil them one field at a time, and a
 * failed load must return false with the cloud empty. The writer tests save a cloud, read it back
 * and, for vg, inspect the text itself. The readers follow the mode of the shared Translator, so
 * tests that compare positions set it before loading.
 */
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/point_cloud_io_vg.h>

#include "fileio_test_support.h"
#include "point_cloud_test_support.h"

namespace {

using tq::PointCloud;
using tq::Translator;
using tq::Vec3d;
using tq::Vec3f;
using tq::io::PointCloudIO_vg;
using tq::test::append;
using tq::test::TempDir;
using tq::test::TranslatorMode;

// Four points, no colours, no normals, and the given group records.
std::string vg_text(const std::string &groups, const std::string &num_groups = "") {
    // The group count is passed as text so that a case can also put a word or an oversized number
    // there. It is independent of the records that follow.
    return "num_points: 4\n0 0 0 1 0 0 0 1 0 0 0 1 \nnum_colors: 0\nnum_normals: 0\nnum_groups: " + num_groups + "\n" +
           groups;
}

// The parameters argument is pasted right after "num_group_parameters: ", so it must hold the
// count, a line break and the parameter line, as in "4\ngroup_parameters: 0 0 0 0". The children
// argument is only written as a number; no child record is added.
std::string vg_group(int type, const std::string &parameters, const std::string &indices, int children = 0) {
    std::istringstream count_in(indices);
    int count = 0;
    // Counts words, not valid numbers: "0 x" gives 2, so the count is right and only the index
    // itself is bad. An empty list gives 0.
    for (std::string word; count_in >> word;)
        ++count;
    std::string text = "group_type: " + std::to_string(type) + "\nnum_group_parameters: " + parameters +
                       "\ngroup_label: label\ngroup_color: 0.1 0.2 0.3\ngroup_num_point: " + std::to_string(count) +
                       "\n" + indices + "\nnum_children: " + std::to_string(children) + "\n";
    return text;
}

TEST(LoadVg, LastGroupWinsAndKeywordsAreNotCompared) {
    TempDir dir;
    // Points 0 and 1 are in the first group, none in the second, and points 1 and 2 in the third.
    // The third group has "anything:" where the parameter keyword belongs, and must load all the
    // same.
    const std::string groups = vg_group(0, "4\ngroup_parameters: 0 0 0 0", "0 1") +
                               vg_group(1, "0\ngroup_parameters:", "") + vg_group(2, "0\nanything:", "1 2");
    tq::test::write_file(dir.file("g.vg"), vg_text(groups, "3"));
    TranslatorMode mode(Translator::OFF);
    tq::test::LogCapture log;
    PointCloud cloud;
    ASSERT_TRUE(PointCloudIO_vg::load_vg(dir.file("g.vg"), &cloud));
    EXPECT_EQ(cloud.points()[3], Vec3f(0, 0, 1));
    // Point 1 is in two groups and takes the later one. Groups are numbered by their place in the
    // file, the empty one included, so the third is 2 and not 1. Point 3 is in none and gets -1.
    EXPECT_EQ(cloud.get_vertex_property<int>("v:primitive_index").vector(), (std::vector<int>{0, 2, 2, -1}));
    EXPECT_EQ(cloud.get_vertex_property<int>("v:primitive_type").vector(), (std::vector<int>{0, 2, 2, -1}));
    // The warning does not fail the load.
    EXPECT_TRUE(log.contains(el::Level::Warning, "Not implemented for SPHERE"));
    EXPECT_FALSE(cloud.get_vertex_property<Vec3f>("v:color"));
}

TEST(LoadVg, EmptyGroupsAddNoPropertiesAndParameterCountsMayDiffer) {
    TempDir dir;
    // The group has type 0 with three parameters, where the other type 0 records here have four,
    // and it lists no points.
    tq::test::write_file(dir.file("g.vg"), vg_text(vg_group(0, "3\ngroup_parameters: 1 2 3", ""), "1"));
    TranslatorMode mode(Translator::FIRST_VERTEX);
    tq::test::LogCapture log;
    PointCloud cloud;
    ASSERT_TRUE(PointCloudIO_vg::load_vg(dir.file("g.vg"), &cloud));
    // The mismatch is logged as an error, yet the load above has succeeded.
    EXPECT_TRUE(log.contains(el::Level::Error, "sizes don't match"));
    EXPECT_FALSE(cloud.get_vertex_property<int>("v:primitive_index"));
    EXPECT_EQ(tq::test::translation_of(cloud), Vec3d(0, 0, 0));
}

struct MalformedText {
    std::string name;
    std::string text;
};

std::vector<MalformedText> malformed_vg() {
    // The common starting point for the group cases: type 0, four parameters, points 0 and 1.
    const std::string good_group = vg_group(0, "4\ngroup_parameters: 0 0 0 0", "0 1");
    // With four points the valid indices are 0 to 3, so 4 is the first one beyond.
    // 18446744073709551615 is the largest 64-bit unsigned value, where adding one or multiplying
    // by an element size wraps around. The oversized counts must end in a plain failure, although
    // the file holds only a few values. The truncated records are cut with find and substr just
    // before a keyword, and TruncatedChild announces one child that never comes.
    return {
        {"ZeroPoints", "num_points: 0\n"},
        {"PointCountNotANumber", "num_points: many\n"},
        {"NegativePointCount", "num_points: -4\n0 0 0\n"},
        {"MorePointsThanTheFileHolds", "num_points: 4000000000\n0 0 0\n"},
        {"MissingPoint", "num_points: 4\n0 0 0 1 0 0 0 1 0\nnum_colors: 0\nnum_normals: 0\nnum_groups: 0\n"},
        {"MissingColour", "num_points: 4\n0 0 0 1 0 0 0 1 0 0 0 1\nnum_colors: 4\n1 1 1\n"},
        {"GroupCountNotANumber", vg_text(good_group, "one")},
        {"MoreGroupsThanTheFileHolds", vg_text(good_group, "99999999999")},
        {"IndexBeyondPoints", vg_text(vg_group(0, "4\ngroup_parameters: 0 0 0 0", "0 4"), "1")},
        {"NegativeIndex", vg_text(vg_group(0, "4\ngroup_parameters: 0 0 0 0", "0 -1"), "1")},
        {"IndexNotANumber", vg_text(vg_group(0, "4\ngroup_parameters: 0 0 0 0", "0 x"), "1")},
        {"HugeIndexCount",
         vg_text("group_type: 0\nnum_group_parameters: 0\ngroup_parameters:\ngroup_label: l\ngroup_color: 0 0 0\n"
                 "group_num_point: 18446744073709551615\n0 1\nnum_children: 0\n",
                 "1")},
        {"HugeParameterCount", vg_text(vg_group(0, "99999999999\ngroup_parameters: 0", "0"), "1")},
        {"TruncatedGroup", vg_text(good_group.substr(0, good_group.find("group_color")), "1")},
        {"MissingChildCount", vg_text(good_group.substr(0, good_group.find("num_children")), "1")},
        {"TruncatedChild", vg_text(vg_group(0, "4\ngroup_parameters: 0 0 0 0", "0 1", 1), "1")},
    };
}

class LoadVgMalformed : public ::testing::TestWithParam<MalformedText> {};

TEST_P(LoadVgMalformed, FailsAndLeavesTheCloudEmpty) {
    TempDir dir;
    tq::test::write_file(dir.file("bad.vg"), GetParam().text);
    PointCloud cloud;
    EXPECT_FALSE(PointCloudIO_vg::load_vg(dir.file("bad.vg"), &cloud));
    EXPECT_EQ(cloud.vertices_size(), 0u);
    // These are the properties expected of an empty cloud, in this order; colours or groups added
    // before the failure must be gone again.
    EXPECT_EQ(cloud.vertex_properties(), (std::vector<std::string>{"v:point", "v:deleted"}));
}

INSTANTIATE_TEST_SUITE_P(OneFieldChanged, LoadVgMalformed, ::testing::ValuesIn(malformed_vg()),
                         [](const ::testing::TestParamInfo<MalformedText> &info) { return info.param.name; });

// A bvg file of three points and one plane group over points 0 and 2, with one field replaceable.
struct BvgLayout {
    std::int32_t n = 3;
    // If smaller than n, the file ends right after the points.
    std::int32_t points_written = 3;
    std::int32_t colors = 0;
    std::int32_t groups = 1;
    // Changes only the number written; the file still has four parameter values. The label length
    // and the index count below are likewise independent of the data that follows them.
    std::int32_t parameter_count = 4;
    std::int32_t label_length = 5;
    std::int32_t index_count = 2;
    std::vector<std::int32_t> indices = {0, 2};
    std::int32_t children = 0;
    bool cut_last_byte = false;
};

std::string bvg_file(const BvgLayout &l) {
    std::string bytes;
    append(bytes, l.n);
    // The coordinates simply count up from 0, so point 2 is (6, 7, 8).
    for (std::int32_t i = 0; i < l.points_written * 3; ++i)
        append(bytes, static_cast<float>(i));
    if (l.points_written < l.n)
        return bytes;
    append(bytes, l.colors);
    // The number of normals, which sits between colours and groups as in the text format.
    append(bytes, std::int32_t(0));
    append(bytes, l.groups);
    append(bytes, std::int32_t(0));
    append(bytes, l.parameter_count);
    for (int i = 0; i < 4; ++i)
        append(bytes, 0.0f);
    append(bytes, l.label_length);
    bytes += "plane";
    for (int i = 0; i < 3; ++i)
        append(bytes, 0.5f);
    append(bytes, l.index_count);
    for (const std::int32_t index : l.indices)
        append(bytes, index);
    append(bytes, l.children);
    // Removes one byte of the four-byte child count, the last field, so the file is short by the
    // least possible amount.
    if (l.cut_last_byte)
        bytes.pop_back();
    return bytes;
}

// Proves that the unchanged layout loads. Without this, the malformed cases could fail for a
// reason other than the field they change.
TEST(LoadBvg, ReadsTheGoodFixture) {
    TempDir dir;
    tq::test::write_file(dir.file("g.bvg"), bvg_file(BvgLayout()));
    TranslatorMode mode(Translator::OFF);
    PointCloud cloud;
    ASSERT_TRUE(PointCloudIO_vg::load_bvg(dir.file("g.bvg"), &cloud));
    EXPECT_EQ(cloud.points()[2], Vec3f(6, 7, 8));
    EXPECT_EQ(cloud.get_vertex_property<int>("v:primitive_index").vector(), (std::vector<int>{0, -1, 0}));
}

struct MalformedBvg {
    std::string name;
    BvgLayout layout;
};

std::vector<MalformedBvg> malformed_bvg() {
    std::vector<MalformedBvg> cases;
    // Each case starts from a fresh default layout and changes it through the lambda, so no change
    // carries over to the next case.
    auto add = [&cases](const std::string &name, auto change) {
        BvgLayout layout;
        change(layout);
        cases.push_back({name, layout});
    };
    add("ZeroPoints", [](BvgLayout &l) { l.n = 0; });
    add("NegativePoints", [](BvgLayout &l) { l.n = -1; });
    add("MorePointsThanTheFileHolds", [](BvgLayout &l) { l.n = 100000000; });
    add("NegativeColorCount", [](BvgLayout &l) { l.colors = -3; });
    add("NegativeGroupCount", [](BvgLayout &l) { l.groups = -1; });
    add("MoreGroupsThanTheFileHolds", [](BvgLayout &l) { l.groups = 2000000000; });
    add("NegativeParameterCount", [](BvgLayout &l) { l.parameter_count = -4; });
    // 1 << 30 floats of four bytes make 2^32 bytes, a product that wraps to 0 in 32-bit
    // arithmetic.
    add("HugeParameterCount", [](BvgLayout &l) { l.parameter_count = 1 << 30; });
    add("NegativeLabelLength", [](BvgLayout &l) { l.label_length = -5; });
    add("HugeLabelLength", [](BvgLayout &l) { l.label_length = 2000000000; });
    add("NegativeIndexCount", [](BvgLayout &l) { l.index_count = -2; });
    add("HugeIndexCount", [](BvgLayout &l) { l.index_count = 1 << 28; });
    // The file has three points, so 3 is the first index out of range.
    add("IndexBeyondPoints", [](BvgLayout &l) { l.indices = {0, 3}; });
    add("NegativeIndex", [](BvgLayout &l) { l.indices = {-7, 1}; });
    add("NegativeChildCount", [](BvgLayout &l) { l.children = -1; });
    add("MissingChild", [](BvgLayout &l) { l.children = 1; });
    add("TruncatedPoints", [](BvgLayout &l) { l.points_written = 2; });
    add("Truncated", [](BvgLayout &l) { l.cut_last_byte = true; });
    return cases;
}

class LoadBvgMalformed : public ::testing::TestWithParam<MalformedBvg> {};

TEST_P(LoadBvgMalformed, FailsAndLeavesTheCloudEmpty) {
    TempDir dir;
    tq::test::write_file(dir.file("bad.bvg"), bvg_file(GetParam().layout));
    PointCloud cloud;
    EXPECT_FALSE(PointCloudIO_vg::load_bvg(dir.file("bad.bvg"), &cloud));
    EXPECT_EQ(cloud.vertices_size(), 0u);
    // The same state after failure is required of the binary reader as of the text reader.
    EXPECT_EQ(cloud.vertex_properties(), (std::vector<std::string>{"v:point", "v:deleted"}));
}

INSTANTIATE_TEST_SUITE_P(OneFieldChanged, LoadBvgMalformed, ::testing::ValuesIn(malformed_bvg()),
                         [](const ::testing::TestParamInfo<MalformedBvg> &info) { return info.param.name; });

class VgWriters : public ::testing::TestWithParam<std::string> {};

// Ten points carry group number 5 and thirty carry number 1. The writer puts the larger group
// first and the reader numbers by place in the file, so the thirty come back as group 0 and the
// ten as group 1.
TEST_P(VgWriters, WriteLargerGroupsFirstWithLabelsAndColours) {
    TempDir dir;
    PointCloud cloud;
    for (int i = 0; i < 45; ++i)
        cloud.add_vertex(Vec3f(static_cast<float>(i), 0, 0));
    // The default of -1 marks a point as in no group; points 41 to 44 keep it.
    auto type = cloud.add_vertex_property<int>("v:primitive_type", -1);
    auto index = cloud.add_vertex_property<int>("v:primitive_index", -1);
    for (std::size_t i = 0; i < 10; ++i)
        type[i] = 0, index[i] = 5;
    for (std::size_t i = 10; i < 40; ++i)
        type[i] = 2, index[i] = 1;
    type[40] = 3; // a type without an index is in no group
    const std::string file = dir.file("g." + GetParam());
    ASSERT_TRUE(GetParam() == "vg" ? PointCloudIO_vg::save_vg(file, &cloud) : PointCloudIO_vg::save_bvg(file, &cloud));

    TranslatorMode mode(Translator::OFF);
    PointCloud back;
    ASSERT_TRUE(GetParam() == "vg" ? PointCloudIO_vg::load_vg(file, &back) : PointCloudIO_vg::load_bvg(file, &back));
    const auto back_index = back.get_vertex_property<int>("v:primitive_index");
    const auto back_type = back.get_vertex_property<int>("v:primitive_type");
    ASSERT_TRUE(back_index && back_type);
    EXPECT_EQ(back_index[10], 0);
    EXPECT_EQ(back_type[10], 2);
    EXPECT_EQ(back_index[0], 1);
    EXPECT_EQ(back_type[0], 0);
    // Membership is what gets written, so the type 3 of this point is lost along with its missing
    // index.
    EXPECT_EQ(back_index[40], -1);
    EXPECT_EQ(back_type[40], -1);
    if (GetParam() == "vg") {
        std::istringstream text(tq::test::read_file(file));
        std::string word;
        std::vector<std::string> labels;
        while (text >> word) {
            // On a match the second read replaces word with the label itself, so the loop goes on
            // from there.
            if (word == "group_label:" && text >> word)
                labels.push_back(word);
            if (word == "group_color:") {
                for (int k = 0; k < 3; ++k) {
                    float channel = 0;
                    text >> channel;
                    // The cloud has no colours of its own; the writer supplies group colours, and
                    // each channel must lie between 0.3 and 1.
                    EXPECT_GE(channel, 0.3f);
                    EXPECT_LE(channel, 1.0f);
                }
            }
        }
        // One label per group written; the point with a type alone adds no third group.
        EXPECT_EQ(labels.size(), 2u);
    }
}

TEST_P(VgWriters, WriteOrdinaryCloudsWithoutGroups) {
    TempDir dir;
    PointCloud cloud;
    cloud.add_vertex(Vec3f(1, 2, 3));
    cloud.add_vertex(Vec3f(4, 5, 6));
    // The writer adds the translation back, so the first point is written as 1 + 1000, 2 + 2000
    // and 3 + 0.
    cloud.add_model_property<Vec3d>("translation")[0] = Vec3d(1000, 2000, 0);
    const std::string file = dir.file("plain." + GetParam());
    ASSERT_TRUE(GetParam() == "vg" ? PointCloudIO_vg::save_vg(file, &cloud) : PointCloudIO_vg::save_bvg(file, &cloud));
    if (GetParam() == "vg") {
        // The whole text is compared, including the space after the last coordinate and the zero
        // counts for what the cloud lacks.
        EXPECT_EQ(tq::test::read_file(file),
                  "num_points: 2\n1001 2002 3 1004 2005 6 \nnum_colors: 0\nnum_normals: 0\nnum_groups: 0\n");
    }
    // With translation off, the absolute coordinates from the file are stored as they are.
    TranslatorMode mode(Translator::OFF);
    PointCloud back;
    ASSERT_TRUE(GetParam() == "vg" ? PointCloudIO_vg::load_vg(file, &back) : PointCloudIO_vg::load_bvg(file, &back));
    EXPECT_EQ(back.points()[1], Vec3f(1004, 2005, 6));
    EXPECT_FALSE(back.get_vertex_property<int>("v:primitive_index"));
}

INSTANTIATE_TEST_SUITE_P(TextAndBinary, VgWriters, ::testing::Values("vg", "bvg"));

} // namespace
