/*
 * Checks PLY loading and saving: how file properties map to cloud properties, how positions are
 * translated, and which form is written. Small files are assembled in memory, loaded under a
 * chosen translator mode and compared with exact values; saved files are inspected as text or
 * bytes and then often loaded again. The recurring concern is precision, since a cloud holds float
 * positions plus a double translation, and only their sum gives the absolute coordinates. The last
 * part takes real LAS files through a save and compares them with what both the library's reader
 * and a separate numpy script get back.
 */
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/ply_properties.h>
#include <tavmar/fileio/point_cloud_io.h>
#include <tavmar/fileio/point_cloud_io_ply.h>

#include "fileio_test_support.h"
#include "point_cloud_test_support.h"

#include <tests/common/test_data.h>

namespace {

using tq::PointCloud;
using tq::Translator;
using tq::Vec3d;
using tq::Vec3f;
using tq::io::Element;
using tq::test::append;
using tq::test::TempDir;
using tq::test::TranslatorMode;

// Builds a binary file with two vertices of 51 bytes each, followed by one camera record of 4
// bytes. The appends below must keep the order and the types of the header's property lines,
// because the body carries no markers of its own. One property already has the "v:" prefix and
// another lacks it, so that both spellings are loaded.
std::string vertex_file() {
    std::string bytes = "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty double x\nproperty double y\n"
                        "property double z\nproperty float nx\nproperty float ny\nproperty float nz\n"
                        "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty int deleted\n"
                        "property float v:quality\nproperty float intensity\n"
                        "element camera 1\nproperty float focal\nend_header\n";
    // These values and their differences are exact in float, so the tests can compare with
    // equality: the second point less the first is (1.5, -2, 0.25).
    const double xyz[2][3] = {{100, 200, 5}, {101.5, 198, 5.25}};
    for (int i = 0; i < 2; ++i) {
        for (const double v : xyz[i])
            append(bytes, v);
        for (const float v : {0.f, 0.f, 1.f})
            append(bytes, v);
        for (const std::uint8_t c : {std::uint8_t(255), std::uint8_t(51), std::uint8_t(0)})
            append(bytes, c);
        // A nonzero value, so that a loader which did apply it to the cloud would leave the
        // vertices marked as deleted.
        append(bytes, std::int32_t(1));
        append(bytes, 0.75f * static_cast<float>(i));
        append(bytes, 7.0f);
    }
    append(bytes, 35.0f);
    return bytes;
}

TEST(LoadPly, MapsVertexPropertiesAndKeepsOtherElements) {
    TempDir dir;
    tq::test::write_file(dir.file("v.ply"), vertex_file());
    TranslatorMode mode(Translator::FIRST_VERTEX);
    tq::test::LogCapture log;
    PointCloud cloud;
    ASSERT_TRUE(tq::io::load_ply(dir.file("v.ply"), &cloud));
    ASSERT_EQ(cloud.n_vertices(), 2u);
    EXPECT_EQ(cloud.points()[1], Vec3f(1.5f, -2, 0.25f));
    EXPECT_EQ(tq::test::translation_of(cloud), Vec3d(100, 200, 5));
    EXPECT_TRUE(log.contains(el::Level::Info, "Model translated w.r.t. the first vertex (100 200 5)"));
    EXPECT_EQ(cloud.get_vertex_property<Vec3f>("v:normal")[0], Vec3f(0, 0, 1));
    // Colour bytes are scaled to the range 0 to 1: 255 gives 1 and 51 / 255 gives 0.2.
    EXPECT_EQ(cloud.get_vertex_property<Vec3f>("v:color")[1], Vec3f(1, 0.2f, 0));
    EXPECT_EQ(cloud.get_vertex_property<float>("v:quality")[1], 0.75f);
    // The file calls this one plain "intensity"; the loader adds the prefix.
    EXPECT_EQ(cloud.get_vertex_property<float>("v:intensity")[0], 7.0f);
    // "deleted" would be "v:deleted", which the cloud holds as bool: skipped.
    EXPECT_FALSE(cloud.is_deleted(PointCloud::Vertex(0)));
    EXPECT_FALSE(cloud.get_vertex_property<int>("v:deleted"));

    const auto camera = cloud.get_model_property<Element>("element-camera");
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera[0].num_instances, 1u);
    EXPECT_EQ(camera[0].float_properties[0][0], 35.0f);
    EXPECT_TRUE(log.contains(el::Level::Warning, "Unknown element 'camera' with the following properties has been "
                                                 "stored as a model property 'element-camera'\n    [type]: "
                                                 "float_properties\n         - [property name]: focal"));
}

// An element the loader does not know is kept even though the load fails for want of vertices. The
// translator must stay untouched: a successful load in this mode replaces the reference point by
// the first vertex, while here it is still the (1, 1, 1) set beforehand.
TEST(LoadPly, FailsWithoutVertexElementAfterKeepingTheOthers) {
    TempDir dir;
    tq::test::write_file(dir.file("e.ply"), "ply\nformat ascii 1.0\nelement edge 1\nproperty int a\nend_header\n4\n");
    TranslatorMode mode(Translator::FIRST_VERTEX, Vec3d(1, 1, 1));
    PointCloud cloud;
    EXPECT_FALSE(tq::io::load_ply(dir.file("e.ply"), &cloud));
    EXPECT_TRUE(cloud.get_model_property<Element>("element-edge"));
    EXPECT_FALSE(cloud.get_model_property<Vec3d>("translation"));
    EXPECT_EQ(Translator::instance()->reference_point, Vec3d(1, 1, 1));
}

TEST(LoadPly, LoadsIntegerCoordinates) {
    TempDir dir;
    tq::test::write_file(dir.file("i.ply"), "ply\nformat ascii 1.0\nelement vertex 1\nproperty int x\n"
                                            "property int y\nproperty int z\nend_header\n1 2 3\n");
    TranslatorMode mode(Translator::OFF);
    PointCloud cloud;
    ASSERT_TRUE(tq::io::load_ply(dir.file("i.ply"), &cloud));
    EXPECT_EQ(cloud.points()[0], Vec3f(1, 2, 3));
    // The coordinates are converted into the point array and must not stay behind as separate
    // integer properties.
    EXPECT_FALSE(cloud.get_vertex_property<int>("v:y"));
}

TEST(SavePly, WritesAbsolutePositionsAndNamesWithoutPrefix) {
    TempDir dir;
    tq::test::write_file(dir.file("v.ply"), vertex_file());
    PointCloud cloud;
    {
        // The block ends this mode before the file is read back with translation off; the cloud
        // keeps its own translation, which is what the save relies on.
        TranslatorMode mode(Translator::FIRST_VERTEX);
        ASSERT_TRUE(tq::io::load_ply(dir.file("v.ply"), &cloud));
    }
    // A property of type double is not written, as the header check below shows.
    cloud.add_vertex_property<double>("v:gpstime");
    ASSERT_TRUE(tq::io::save_ply(dir.file("out.ply"), &cloud, true));
    const std::string bytes = tq::test::read_file(dir.file("out.ply"));
    // The search is limited to the header, since the binary body may hold any bytes.
    const std::string header = bytes.substr(0, bytes.find("end_header"));
    EXPECT_NE(header.find("property float quality\n"), std::string::npos);
    EXPECT_EQ(header.find("gpstime"), std::string::npos);
    EXPECT_EQ(header.find("deleted"), std::string::npos);
    EXPECT_EQ(header.find("camera"), std::string::npos);

    TranslatorMode mode(Translator::OFF);
    PointCloud back;
    ASSERT_TRUE(tq::io::load_ply(dir.file("out.ply"), &back));
    // Loaded without translation, the points show the absolute values: the stored (0, 0, 0) has
    // had (100, 200, 5) added back on saving.
    EXPECT_EQ(back.points()[0], Vec3f(100, 200, 5));
    EXPECT_EQ(back.points()[1], Vec3f(101.5f, 198, 5.25f));
    // The name went out without its prefix and gets it back on loading, with the values in vertex
    // order.
    EXPECT_EQ(back.get_vertex_property<float>("v:quality").vector(), (std::vector<float>{0, 0.75f}));
}

// Positions stored as double are translated in double: a northing in the millions keeps its decimals.
TEST(LoadPly, TranslatesDoublePositionsInDouble) {
    TempDir dir;
    std::string bytes = "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty double x\n"
                        "property float y\nproperty double z\nend_header\n";
    // Near 481260 neighbouring floats are 1/32 apart, so x would become 481260.125 if narrowed
    // before the subtraction. The y column is declared float in the header, and its values are
    // multiples of 0.25, the float spacing at that size, so they pass through unchanged.
    const double xyz[2][3] = {{481260.123456, 3812921.25, 1.5}, {481261.5, 3812922.5, 2.0625}};
    for (const auto &p : xyz) {
        append(bytes, p[0]);
        append(bytes, static_cast<float>(p[1]));
        append(bytes, p[2]);
    }
    tq::test::write_file(dir.file("d.ply"), bytes);
    {
        TranslatorMode mode(Translator::FIRST_VERTEX);
        PointCloud cloud;
        ASSERT_TRUE(tq::io::load_ply(dir.file("d.ply"), &cloud));
        EXPECT_EQ(tq::test::translation_of(cloud), Vec3d(481260.123456, 3812921.25, 1.5));
        EXPECT_EQ(Translator::instance()->reference_point, Vec3d(481260.123456, 3812921.25, 1.5));
        // The difference is taken in double and narrowed last, which is the order of operations
        // demanded of the loader.
        EXPECT_EQ(cloud.points()[1], Vec3f(static_cast<float>(481261.5 - 481260.123456), 1.25f, 0.5625f));
    }
    TranslatorMode mode(Translator::REFERENCE_POINT, Vec3d(481000, 3812000, 0));
    PointCloud cloud;
    ASSERT_TRUE(tq::io::load_ply(dir.file("d.ply"), &cloud));
    // With a fixed reference point the same file gives offsets from that point: 3812921.25 -
    // 3812000 = 921.25.
    EXPECT_EQ(cloud.points()[0], Vec3f(static_cast<float>(481260.123456 - 481000), 921.25f, 1.5f));
}

// With a translation the positions go out absolute as double; without one they stay floats.
TEST(SavePly, WritesTranslatedPositionsAsDouble) {
    TempDir dir;
    PointCloud cloud;
    cloud.add_vertex(Vec3f(0, 0, 0));
    cloud.add_vertex(Vec3f(0.01f, 89.91f, 32.07f));
    ASSERT_TRUE(tq::io::save_ply(dir.file("plain.ply"), &cloud, true));
    EXPECT_NE(tq::test::read_file(dir.file("plain.ply")).find("property float x\n"), std::string::npos);

    // A northing of 3812921.09 falls between two floats and would be stored as 3812921.0, so a
    // file of float positions could not pass the checks below.
    const Vec3d offset(481260.0, 3812921.09, 0);
    cloud.add_model_property<Vec3d>("translation", offset);
    // The second name contains "ascii" and so selects the text form despite the binary flag; the
    // decimal output has to keep the precision too.
    for (const std::string name : {"survey.ply", "survey_ascii.ply"}) {
        ASSERT_TRUE(tq::io::save_ply(dir.file(name), &cloud, true)) << name;
        const std::string bytes = tq::test::read_file(dir.file(name));
        EXPECT_NE(bytes.find("property double x\nproperty double y\nproperty double z\n"), std::string::npos);
        TranslatorMode mode(Translator::FIRST_VERTEX);
        PointCloud back;
        ASSERT_TRUE(tq::io::load_ply(dir.file(name), &back)) << name;
        // The first vertex is (0, 0, 0), so its absolute position is the offset itself and must
        // come back exactly.
        EXPECT_EQ(tq::test::translation_of(back), offset) << name;
        tq::test::expect_near_points(tq::test::absolute_points(cloud), tq::test::absolute_points(back), 1e-6);
    }
}

TEST(SavePly, ChoosesAsciiByFlagOrCaseSensitiveName) {
    TempDir dir;
    const auto cloud = tq::test::make_cloud();
    // Either a false flag or a lower-case "ascii" in the name gives a text file; upper case has no
    // effect.
    const struct {
        std::string name;
        bool binary;
        bool ascii_expected;
    } cases[] = {{"scan.ply", true, false},
                 {"ascii_scan.ply", true, true},
                 {"scan_ASCII.ply", true, false},
                 {"scan2.ply", false, true}};
    for (const auto &c : cases) {
        tq::test::LogCapture log;
        ASSERT_TRUE(tq::io::save_ply(dir.file(c.name), cloud.get(), c.binary)) << c.name;
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        const bool ascii = tq::test::read_file(dir.file(c.name)).rfind("ply\nformat ascii 1.0\n", 0) == 0;
        EXPECT_EQ(ascii, c.ascii_expected) << c.name;
        EXPECT_EQ(log.contains(el::Level::Warning, "You're writing an ASCII ply file"), c.ascii_expected) << c.name;
    }
}

TEST(SavePly, StoresColourBytesAndRefusesEmptyClouds) {
    TempDir dir;
    PointCloud cloud;
    // Neither a cloud without vertices nor a null pointer may be saved; both calls return false.
    EXPECT_FALSE(tq::io::save_ply(dir.file("empty.ply"), &cloud, true));
    EXPECT_FALSE(tq::io::save_ply(dir.file("null.ply"), nullptr, true));
    cloud.add_vertex(Vec3f(0, 0, 0));
    cloud.add_vertex_property<Vec3f>("v:color")[0] = Vec3f(0.5f, 0.25f, 1);
    ASSERT_TRUE(tq::io::save_ply(dir.file("c.ply"), &cloud, true));
    const std::string bytes = tq::test::read_file(dir.file("c.ply"));
    // The colour of the only vertex ends the file. The bytes are truncated, not rounded: 0.5 * 255
    // = 127.5 becomes 0x7f and 0.25 * 255 = 63.75 becomes 0x3f.
    EXPECT_EQ(bytes.substr(bytes.size() - 3), std::string("\x7f\x3f\xff", 3));
}

TEST(PlyProperties, CollectsExactTypesInArrayOrderWithoutPrefix) {
    PointCloud cloud;
    cloud.add_vertex(Vec3f(1, 2, 3));
    cloud.add_vertex_property<float>("v:b")[0] = 2;
    // A double among the floats: collecting floats must skip it instead of converting it.
    cloud.add_vertex_property<double>("v:c");
    cloud.add_vertex_property<float>("plain")[0] = 3;
    cloud.add_vertex_property<float>("v:a")[0] = 1;
    std::vector<tq::io::GenericProperty<float>> floats;
    tq::io::internal::collect_properties(&cloud, floats);
    ASSERT_EQ(floats.size(), 3u);
    // The order is that of insertion, not of the alphabet, and a name without the prefix is taken
    // as it is.
    EXPECT_EQ(floats[0].name, "b");
    EXPECT_EQ(floats[1].name, "plain");
    EXPECT_EQ(floats[2].name, "a");
    EXPECT_EQ(floats[2][0], 1.0f);
}

// Real survey clouds read from LAS and saved as PLY (the facade's binary form) come back to within the
// LAS scale of every point, through this system's reader and through an independent one (numpy on the
// binary body); a float file held a northing of 3.8 million to 0.25 m.
class RealLasAsPly : public ::testing::TestWithParam<std::string> {};

const char *const kPython = "/usr/bin/python3";

// Reads the first element of a binary little-endian PLY file with numpy alone, from its header's
// property lines, and writes its x, y, z as little-endian doubles.
const char *const kNumpyPlyDump = R"(import sys
import numpy as np
types = {"char": "i1", "uchar": "u1", "short": "<i2", "ushort": "<u2", "int": "<i4", "uint": "<u4",
         "float": "<f4", "double": "<f8"}
data = open(sys.argv[1], "rb").read()
end = data.index(b"end_header\n") + len(b"end_header\n")
fields, count = [], None
for line in data[:end].decode().splitlines():
    words = line.split()
    if words[:1] == ["element"]:
        if count is not None:
            break
        count = int(words[2])
    elif words[:1] == ["property"]:
        fields.append((words[2], types[words[1]]))
body = np.frombuffer(data, dtype=np.dtype(fields), count=count, offset=end)
np.stack([body["x"], body["y"], body["z"]], axis=1).astype("<f8").tofile(sys.argv[2])
)";

// The x, y, z scale of a LAS file's header.
Vec3d las_scale(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    // The zeros stay if the file cannot be read, and the comparison then accepts exact equality
    // only.
    double scale[3] = {0, 0, 0};
    in.seekg(131);
    // The doubles are copied as raw bytes, which needs a little-endian machine, the byte order of
    // LAS.
    in.read(reinterpret_cast<char *>(scale), sizeof(scale));
    return Vec3d(scale[0], scale[1], scale[2]);
}

// Compares axis by axis with that axis's own scale as the tolerance. Every miss is counted but
// only the first five are printed, so a bad file does not flood the log. A size mismatch returns
// from this helper alone; the calling test goes on.
void expect_within_scale(const std::vector<Vec3d> &expected, const std::vector<Vec3d> &actual, const Vec3d &scale) {
    ASSERT_EQ(expected.size(), actual.size());
    std::size_t off = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k)
            if (!(std::abs(expected[i][k] - actual[i][k]) <= scale[k]) && off++ < 5)
                ADD_FAILURE() << "point " << i << " axis " << k << ": " << expected[i][k] << " read back as "
                              << actual[i][k];
    EXPECT_EQ(off, 0u) << "coordinates beyond the LAS scale";
}

std::size_t distinct_northings(const std::vector<Vec3d> &points) {
    std::set<double> values;
    for (const Vec3d &p : points)
        values.insert(p.y);
    return values.size();
}

TEST_P(RealLasAsPly, KeepsEveryPointToTheLasScale) {
    const std::string las = tav_test::data_file(GetParam());
    // The loader hands over a raw pointer that the caller must delete, hence the unique_ptr.
    const std::unique_ptr<PointCloud> cloud(tq::PointCloudIO::load(las));
    ASSERT_TRUE(cloud) << las;
    const Vec3d scale = las_scale(las);
    // Local positions may be relative to different translations in the two clouds, so the
    // comparison uses absolute coordinates.
    const std::vector<Vec3d> expected = tq::test::absolute_points(*cloud);
    TempDir dir;
    const std::string ply = dir.file("cloud.ply");
    ASSERT_TRUE(tq::PointCloudIO::save(ply, cloud.get()));

    const std::unique_ptr<PointCloud> back(tq::PointCloudIO::load(ply));
    ASSERT_TRUE(back);
    const std::vector<Vec3d> ours = tq::test::absolute_points(*back);
    expect_within_scale(expected, ours, scale);
    EXPECT_EQ(distinct_northings(ours), distinct_northings(expected));

    // Probing for numpy first separates a missing package from a failure of the script. Its
    // absence fails the test; it does not skip it.
    const std::string probe = std::string(kPython) + " -c 'import numpy' > /dev/null 2>&1";
    ASSERT_EQ(std::system(probe.c_str()), 0) << "python3-numpy is missing: scripts/install-deps.sh installs it";
    tq::test::write_file(dir.file("dump.py"), kNumpyPlyDump);
    const std::string command = std::string(kPython) + " " + dir.file("dump.py") + " " + ply + " " +
                                dir.file("points.f8") + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string bytes = tq::test::read_file(dir.file("points.f8"));
    // The script writes x, y, z for one point after another, 24 bytes each, which is copied
    // straight into the three doubles of a Vec3d. A short output gives fewer points and is caught
    // by the size check.
    std::vector<Vec3d> theirs(bytes.size() / sizeof(Vec3d));
    std::memcpy(theirs.data(), bytes.data(), theirs.size() * sizeof(Vec3d));
    expect_within_scale(expected, theirs, scale);
}

INSTANTIATE_TEST_SUITE_P(SharedData, RealLasAsPly,
                         ::testing::Values("MixedConifer.las", "Topography.las", "simple1_4.las", "1_4_w_evlr.las"),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // extension is cut at the first dot: "simple1_4.las" becomes
                             // "simple1_4".
                             std::string name = info.param.substr(0, info.param.find('.'));
                             // The cast below is needed because isalnum is undefined for negative
                             // char values.
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace
