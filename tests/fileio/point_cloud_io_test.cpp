/*
 * Saves small point clouds through PointCloudIO, loads them back and compares positions,
 * attributes and groups, then feeds in written and stored inputs to check which are refused and
 * which lose single points. The extension of the path picks the format, and the tests look at the
 * returned cloud, the log and the directory. The loads share the Translator singleton:
 * PointCloudIO::load puts it in FIRST_VERTEX mode, whereas the format readers called directly work
 * in the mode already set. Tests that call those readers therefore set a mode first, and checks on
 * the reference point depend on the loads that ran before them.
 */
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/graph_io.h>
#include <tavmar/fileio/image_io.h>
#include <tavmar/fileio/point_cloud_io.h>
#include <tavmar/fileio/point_cloud_io_bin.h>
#include <tavmar/fileio/point_cloud_io_bxyz.h>
#include <tavmar/fileio/point_cloud_io_ply.h>
#include <tavmar/fileio/point_cloud_io_vg.h>
#include <tavmar/fileio/point_cloud_io_xyz.h>
#include <tavmar/fileio/poly_mesh_io.h>
#include <tavmar/fileio/surface_mesh_io.h>
#include <tavmar/fileio/translator.h>

#include "fileio_test_support.h"
#include "point_cloud_test_support.h"

#include <tests/common/test_data.h>

namespace {

using tq::PointCloud;
using tq::PointCloudIO;
using tq::Translator;
using tq::Vec3d;
using tq::Vec3f;
using tq::test::LogCapture;
using tq::test::TempDir;

// One row per extension, saying what survives a save and a load. For colours, normals and scalars
// the flag must equal what is found, so a format that starts to keep one of them fails until its
// row says so.
struct FormatCase {
    std::string extension;
    double tolerance; // metres, on absolute positions
    bool colors;      // "v:color" comes back
    bool normals;     // "v:normal" comes back
    bool scalars;     // "v:label" (int) and "v:height" (float) come back
    // A false here makes no claim: the test then skips the group properties instead of expecting
    // them to be absent.
    bool groups;      // "v:primitive_type" and "v:primitive_index" come back (renumbered)
};

class PointCloudRoundTrip : public ::testing::TestWithParam<FormatCase> {};

// Points that share a group before share one after, with the same type; ungrouped points stay so.
void expect_same_grouping(const PointCloud &before, const PointCloud &after) {
    const auto type0 = before.get_vertex_property<int>("v:primitive_type");
    const auto index0 = before.get_vertex_property<int>("v:primitive_index");
    const auto type1 = after.get_vertex_property<int>("v:primitive_type");
    const auto index1 = after.get_vertex_property<int>("v:primitive_index");
    // A fatal assertion leaves only this helper, not the test that called it, so callers should
    // not rely on the properties afterwards.
    ASSERT_TRUE(type1 && index1);
    // Maps each old group number to the new number first seen for it. If old groups 5 and 1 come
    // back as 1 and 0, it ends up holding 5 -> 1 and 1 -> 0.
    std::map<int, int> renumbered;
    for (std::size_t i = 0; i < before.vertices_size(); ++i) {
        // Only the sign counts, because a negative index means "in no group" whatever its exact
        // value.
        EXPECT_EQ(index0[i] < 0, index1[i] < 0) << i;
        if (index0[i] < 0)
            continue;
        EXPECT_EQ(type0[i], type1[i]) << i;
        // emplace leaves an existing entry alone, so known.first is the pair stored by the first
        // point of this group, and later points are compared with that one.
        const auto known = renumbered.emplace(index0[i], index1[i]);
        EXPECT_EQ(known.first->second, index1[i]) << i;
    }
}

TEST_P(PointCloudRoundTrip, LoadsWhatWasSaved) {
    const FormatCase &format = GetParam();
    TempDir dir;
    const std::string file = dir.file("cloud." + format.extension);
    const auto owned = tq::test::make_cloud();
    const PointCloud &cloud = *owned;
    ASSERT_TRUE(PointCloudIO::save(file, &cloud));

    // The caller owns the raw pointer that load returns, so the tests wrap it at once.
    const std::unique_ptr<PointCloud> loaded(PointCloudIO::load(file));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->name(), file);
    EXPECT_EQ(Translator::instance()->mode, Translator::FIRST_VERTEX);
    // Stored relative to the first point, which is kept as "translation".
    EXPECT_EQ(loaded->points()[0], Vec3f(0, 0, 0));
    // The translation is kept twice, in the cloud's own property and in the singleton, and both
    // must agree after a load.
    EXPECT_EQ(Translator::instance()->reference_point, tq::test::translation_of(*loaded));
    // The stored coordinates of the two clouds may differ by the translation, so the comparison is
    // made on absolute positions.
    tq::test::expect_near_points(tq::test::absolute_points(cloud), tq::test::absolute_points(*loaded),
                                 format.tolerance);

    const auto color = loaded->get_vertex_property<Vec3f>("v:color");
    EXPECT_EQ(static_cast<bool>(color), format.colors);
    // The flag is tested again because EXPECT_EQ does not stop the test: an unexpected or missing
    // property must not be read below.
    if (color && format.colors) {
        const auto original = cloud.get_vertex_property<Vec3f>("v:color");
        // The cloud from make_cloud has five points. The tolerance is one step of an 8-bit
        // channel: 0.5 cut to 127 of 255 comes back as about 0.498, which is 0.002 off and passes.
        for (std::size_t i = 0; i < 5; ++i)
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_NEAR(color[i][k], original[i][k], 1.0 / 255.0);
    }
    const auto normal = loaded->get_vertex_property<Vec3f>("v:normal");
    EXPECT_EQ(static_cast<bool>(normal), format.normals);
    if (normal && format.normals) {
        // Unlike colours, normals must come back bit for bit equal in value, with no tolerance.
        EXPECT_EQ(normal.vector(), cloud.get_vertex_property<Vec3f>("v:normal").vector());
    }
    const auto label = loaded->get_vertex_property<int>("v:label");
    const auto height = loaded->get_vertex_property<float>("v:height");
    // Both properties together answer to one flag, so a row with false still passes if just one of
    // them comes back.
    EXPECT_EQ(static_cast<bool>(label) && static_cast<bool>(height), format.scalars);
    if (label && height && format.scalars) {
        EXPECT_EQ(label.vector(), cloud.get_vertex_property<int>("v:label").vector());
        EXPECT_EQ(height.vector(), cloud.get_vertex_property<float>("v:height").vector());
    }
    if (format.groups)
        expect_same_grouping(cloud, *loaded);
}

// The tolerances follow the storage: the text formats xyz and vg must return positions within
// 1e-9, las and laz within 1e-6, and the rest within a millimetre. The last argument names each
// case after its extension, which works because the extensions are unique and alphanumeric, as
// gtest requires of such names.
INSTANTIATE_TEST_SUITE_P(EveryFormat, PointCloudRoundTrip,
                         ::testing::Values(FormatCase{"ply", 1e-3, true, true, true, true},
                                           FormatCase{"bin", 1e-3, true, true, false, false},
                                           FormatCase{"xyz", 1e-9, false, false, false, false},
                                           FormatCase{"bxyz", 1e-3, false, false, false, false},
                                           FormatCase{"vg", 1e-9, true, true, false, true},
                                           FormatCase{"bvg", 1e-3, true, true, false, true},
                                           FormatCase{"las", 1e-6, true, false, false, false},
                                           FormatCase{"laz", 1e-6, true, false, false, false}),
                         [](const ::testing::TestParamInfo<FormatCase> &info) { return info.param.extension; });

class PointCloudDeletedPoints : public ::testing::TestWithParam<std::string> {};

// Points 1 and 3 of five are marked deleted and the cloud is saved without being compacted, so the
// writer itself has to skip them. Points 0, 2 and 4 must come back as 0, 1 and 2.
TEST_P(PointCloudDeletedPoints, WritesOnlyLivePoints) {
    TempDir dir;
    const std::string file = dir.file("cloud." + GetParam());
    const auto owned = tq::test::make_cloud();
    PointCloud &cloud = *owned;
    cloud.delete_vertex(PointCloud::Vertex(1));
    cloud.delete_vertex(PointCloud::Vertex(3));
    ASSERT_TRUE(PointCloudIO::save(file, &cloud));
    const std::unique_ptr<PointCloud> loaded(PointCloudIO::load(file));
    ASSERT_TRUE(loaded);
    tq::test::expect_near_points(tq::test::absolute_points(cloud), tq::test::absolute_points(*loaded), 1e-3);
    const auto color = loaded->get_vertex_property<Vec3f>("v:color");
    // The xyz and bxyz formats bring back no colours, so the check applies only where the property
    // exists.
    if (color) {
        const auto original = cloud.get_vertex_property<Vec3f>("v:color");
        // The saved cloud still has its deleted slots, hence the different indices: loaded point 1
        // is original point 2, and loaded point 2 is original point 4. A writer that dropped
        // points but not their colours would fail here.
        EXPECT_NEAR(color[1].x, original[2].x, 1.0 / 255.0);
        EXPECT_NEAR(color[2].x, original[4].x, 1.0 / 255.0);
    }
}

INSTANTIATE_TEST_SUITE_P(PointFormats, PointCloudDeletedPoints, ::testing::Values("ply", "bin", "xyz", "bxyz"));

TEST(PointCloudIO, ChoosesTheReaderByLowerCasedExtension) {
    TempDir dir;
    const auto owned = tq::test::make_cloud(false);
    const PointCloud &cloud = *owned;
    // The file keeps its upper-case name on disk; only the choice of writer and reader ignores
    // case.
    ASSERT_TRUE(PointCloudIO::save(dir.file("UPPER.XYZ"), &cloud));
    const std::unique_ptr<PointCloud> loaded(PointCloudIO::load(dir.file("UPPER.XYZ")));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->n_vertices(), 5u);
}

TEST(PointCloudIO, RefusesUnknownOrMissingExtensionsOnLoad) {
    TempDir dir;
    tq::test::write_file(dir.file("scan.ptx"), "1\n1\n");
    tq::test::write_file(dir.file("points"), "1 2 3\n");
    // Starts from OFF so that the check after the two refused loads proves that load sets
    // FIRST_VERTEX even when no reader is found.
    Translator::instance()->mode = Translator::OFF;
    {
        LogCapture log;
        EXPECT_EQ(PointCloudIO::load(dir.file("scan.ptx")), nullptr);
        EXPECT_TRUE(log.contains(el::Level::Error, "Unknown file format: ptx"));
        EXPECT_TRUE(log.contains(el::Level::Warning, "Load point cloud failed: " + dir.file("scan.ptx")));
    }
    {
        // A fresh capture for the second load, so that messages of the first cannot satisfy its
        // checks.
        LogCapture log;
        EXPECT_EQ(PointCloudIO::load(dir.file("points")), nullptr);
        EXPECT_TRUE(log.contains(el::Level::Error, "Unknown file format: no extension"));
    }
    EXPECT_EQ(Translator::instance()->mode, Translator::FIRST_VERTEX);
    // A known extension with no file behind it also ends in a null pointer, not in an exception.
    EXPECT_EQ(PointCloudIO::load(dir.file("missing.xyz")), nullptr);
}

TEST(PointCloudIO, SavesWithoutExtensionAsBinaryPly) {
    TempDir dir;
    const auto owned = tq::test::make_cloud();
    const PointCloud &cloud = *owned;
    LogCapture log;
    ASSERT_TRUE(PointCloudIO::save(dir.file("out"), &cloud));
    // The message has error level although the save goes on and succeeds.
    EXPECT_TRUE(log.contains(el::Level::Error, "No extension specified. Default to ply"));
    // Comparing the whole listing shows that the extension was added to the name and that no file
    // called "out" was left beside it.
    EXPECT_EQ(dir.files(), std::vector<std::string>{"out.ply"});
    // rfind with position 0 can match only at the start, so a result of 0 means the file begins
    // with this header.
    EXPECT_EQ(tq::test::read_file(dir.file("out.ply")).rfind("ply\nformat binary_little_endian 1.0\n", 0), 0u);
}

TEST(PointCloudIO, RefusesUnknownExtensionAndNullCloudOnSave) {
    TempDir dir;
    const auto owned = tq::test::make_cloud();
    const PointCloud &cloud = *owned;
    LogCapture log;
    // An unknown extension is refused, whereas a missing one falls back to ply.
    EXPECT_FALSE(PointCloudIO::save(dir.file("out.txt"), &cloud));
    EXPECT_TRUE(log.contains(el::Level::Error, "Unknown file format: txt"));
    EXPECT_TRUE(log.contains(el::Level::Info, "Save model failed"));
    EXPECT_FALSE(PointCloudIO::save(dir.file("out.ply"), nullptr));
    EXPECT_TRUE(log.contains(el::Level::Error, "Point cloud is null"));
    // Neither refused save may leave anything behind, not even an empty file.
    EXPECT_TRUE(dir.files().empty());
}

TEST(Translator, EachLoadTranslatesByItsOwnFirstPoint) {
    TempDir dir;
    tq::test::write_file(dir.file("a.xyz"), "100 200 5\n101 202 6\n");
    tq::test::write_file(dir.file("b.xyz"), "-3 -4 -5\n0 0 0\n");
    // Two loads in a row show that the second does not inherit the first one's translation. For a,
    // the second point is stored as (101, 202, 6) less (100, 200, 5), which is (1, 2, 1).
    const std::unique_ptr<PointCloud> a(PointCloudIO::load(dir.file("a.xyz")));
    const std::unique_ptr<PointCloud> b(PointCloudIO::load(dir.file("b.xyz")));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(tq::test::translation_of(*a), Vec3d(100, 200, 5));
    EXPECT_EQ(a->points()[1], Vec3f(1, 2, 1));
    EXPECT_EQ(tq::test::translation_of(*b), Vec3d(-3, -4, -5));
    // The singleton holds the reference point of the last load only; the cloud a still has its own
    // in its property.
    EXPECT_EQ(Translator::instance()->reference_point, Vec3d(-3, -4, -5));
    // A reader that fails before its first point leaves the reference point alone.
    tq::test::write_file(dir.file("empty.xyz"), "# nothing\n");
    EXPECT_EQ(PointCloudIO::load(dir.file("empty.xyz")), nullptr);
    EXPECT_EQ(Translator::instance()->reference_point, Vec3d(-3, -4, -5));
    EXPECT_EQ(Translator::instance(), Translator::instance());
}

// A first point that is not finite, or beyond float range, never becomes the translation: the load
// fails with the reader's message and the reference point stays as it was.
TEST(Translator, FirstPointThatCannotBeTheTranslationFailsTheLoad) {
    TempDir dir;
    std::vector<std::string> files;
    // These two values can be held by a float, so they can be put in a cloud and written by the
    // binary formats. Together with the four extensions they give eight files.
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        PointCloud cloud;
        cloud.add_vertex(Vec3f(bad, 0, 0));
        cloud.add_vertex(Vec3f(1, 2, 3));
        // Translation is off while the files are written; the FIRST_VERTEX mode needed for loading
        // is set further down, once all files exist.
        tq::test::TranslatorMode off(Translator::OFF);
        for (const char *extension : {"ply", "bin", "bxyz", "bvg"}) {
            const std::string file = dir.file(std::string(std::isnan(bad) ? "nan." : "inf.") + extension);
            ASSERT_TRUE(PointCloudIO::save(file, &cloud)) << file;
            files.push_back(file);
        }
    }
    // 1e39 is a finite double but lies above the largest float, about 3.4e38. The last text has
    // its bad value in y, so a check of x alone would not be enough.
    for (const char *text : {"nan 0 0\n1 2 3\n", "1e39 0 0\n1 2 3\n", "0 -inf 0\n1 2 3\n"}) {
        // The number of files so far makes the name unique: the three texts become text8.xyz,
        // text9.xyz and text10.xyz.
        files.push_back(dir.file("text" + std::to_string(files.size()) + ".xyz"));
        tq::test::write_file(files.back(), text);
    }
    tq::test::write_file(dir.file("far.vg"), "num_points: 2\n1e39 0 0 1 2 3\nnum_colors: 0\nnum_normals: 0\n"
                                             "num_groups: 0\n");
    files.push_back(dir.file("far.vg"));

    // (7, 8, 9) is the first point of none of the files, so a reader that touched the reference
    // point before failing would show.
    tq::test::TranslatorMode first(Translator::FIRST_VERTEX, Vec3d(7, 8, 9));
    for (const std::string &file : files) {
        LogCapture log;
        EXPECT_EQ(std::unique_ptr<PointCloud>(PointCloudIO::load(file)), nullptr) << file;
        EXPECT_TRUE(log.contains(el::Level::Error, "cannot be the translation")) << file;
        EXPECT_EQ(Translator::instance()->reference_point, Vec3d(7, 8, 9)) << file;
    }
}

} // namespace

namespace {

TEST(PointCloudIO, RoutesRealLasAndLazFilesToTheLasReader) {
    TempDir dir;
    // Upper-case names select the same reader.
    std::filesystem::create_symlink(tav_test::data_file("simple.laz"), dir.file("SIMPLE.LAZ"));
    for (const std::string &file : {tav_test::data_file("simple.las"), dir.file("SIMPLE.LAZ")}) {
        // The first point being stored as zero and the "translation" property show that the las
        // reader, too, makes positions relative to the first point.
        const std::unique_ptr<PointCloud> cloud(PointCloudIO::load(file));
        ASSERT_TRUE(cloud) << file;
        EXPECT_EQ(cloud->n_vertices(), 1065u) << file;
        EXPECT_EQ(cloud->points()[0], Vec3f(0, 0, 0)) << file;
        EXPECT_TRUE(cloud->get_model_property<Vec3d>("translation")) << file;
    }
}

} // namespace

namespace {

// The open and save dialogs take their lists from the facades; each list is what load and save accept.
TEST(FileFacades, ListWhatTheyReadAndWrite) {
    using List = std::vector<std::string>;
    // The vectors are compared in order, so a reordered list fails as well. The parentheses keep
    // the commas inside the braces from being taken as separators of macro arguments.
    EXPECT_EQ(PointCloudIO::readable_extensions(), (List{"ply", "bin", "xyz", "bxyz", "las", "laz", "vg", "bvg"}));
    EXPECT_EQ(PointCloudIO::writable_extensions(), PointCloudIO::readable_extensions());
    // Surface meshes have two formats that can be read but not written, trilist and geojson, so
    // the lists differ.
    EXPECT_EQ(tq::SurfaceMeshIO::readable_extensions(), (List{"ply", "sm", "obj", "off", "stl", "trilist", "geojson"}));
    EXPECT_EQ(tq::SurfaceMeshIO::writable_extensions(), (List{"ply", "sm", "obj", "off", "stl"}));
    EXPECT_EQ(tq::PolyMeshIO::readable_extensions(), (List{"plm", "pm", "mesh"}));
    EXPECT_EQ(tq::PolyMeshIO::writable_extensions(), (List{"plm", "pm", "mesh"}));
    EXPECT_EQ(tq::GraphIO::readable_extensions(), List{"ply"});
    EXPECT_EQ(tq::GraphIO::writable_extensions(), List{"ply"});
    EXPECT_EQ(tq::ImageIO::writable_extensions(), (List{"png", "jpg", "bmp", "tga"}));

    // Every listed writer of a point cloud writes a file that its reader reads back.
    TempDir dir;
    // The cloud has points and no optional attributes, which each listed writer must be able to
    // handle.
    PointCloud cloud;
    cloud.add_vertex(Vec3f(1, 2, 3));
    cloud.add_vertex(Vec3f(4, 5, 6));
    for (const std::string &extension : PointCloudIO::writable_extensions()) {
        const std::string file = dir.file("c." + extension);
        ASSERT_TRUE(PointCloudIO::save(file, &cloud)) << extension;
        EXPECT_NE(std::unique_ptr<PointCloud>(PointCloudIO::load(file)), nullptr) << extension;
    }
}

} // namespace

namespace {

// A point that cannot be stored (not finite, or beyond float range as read or less the translation)
// is left out by the cloud readers, with one warning that counts it; the others load in file order.
struct LeftOutCase {
    // For a case with text, this is also the file name, so it must carry the extension that picks
    // the reader. The part before the dot becomes the test name.
    std::string name;
    std::string file; // a reproducer in the bad-input folder, or written from `text` under `name`
    std::string text;
    Translator::Mode mode;
    // Kept and left out add up to the points in the file.
    unsigned int kept;
    unsigned int left_out;
    // Left empty, it switches off the comparison of positions, and only the counts and the warning
    // are checked.
    std::vector<Vec3d> expected; // the absolute points kept, when given
};

class CloudReadersLeaveOut : public ::testing::TestWithParam<LeftOutCase> {};

TEST_P(CloudReadersLeaveOut, PointsThatCannotBeStored) {
    const LeftOutCase &c = GetParam();
    TempDir dir;
    const std::string file = c.file.empty() ? dir.file(c.name) : tav_test::bad_input_file(c.file);
    if (c.file.empty())
        tq::test::write_file(file, c.text);
    // The readers are called directly below because PointCloudIO::load would replace this mode
    // with FIRST_VERTEX.
    tq::test::TranslatorMode mode(c.mode);
    LogCapture log;
    PointCloud cloud;
    const std::string extension = file.substr(file.rfind('.') + 1);
    // Stays false for an extension without a branch, so a mistyped case fails at the assertion
    // instead of passing unread.
    bool loaded = false;
    if (extension == "xyz")
        loaded = tq::io::load_xyz(file, &cloud);
    else if (extension == "ply")
        loaded = tq::io::load_ply(file, &cloud);
    else if (extension == "bin")
        loaded = tq::io::load_bin(file, &cloud);
    else if (extension == "bxyz")
        loaded = tq::io::load_bxyz(file, &cloud);
    else if (extension == "vg")
        loaded = tq::io::PointCloudIO_vg::load_vg(file, &cloud);
    else if (extension == "bvg")
        loaded = tq::io::PointCloudIO_vg::load_bvg(file, &cloud);
    ASSERT_TRUE(loaded) << file;
    EXPECT_EQ(cloud.n_vertices(), c.kept) << file;
    for (const Vec3f &p : cloud.points())
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << file;
    // The warning starts with the path and counts all points left out in one message, with the
    // singular for one: "1 point left out", but "2 points left out".
    EXPECT_TRUE(log.contains(el::Level::Warning, file + ": " + std::to_string(c.left_out) +
                                                     (c.left_out == 1 ? " point left out" : " points left out")))
        << file;
    // The tolerance is 0: the points that remain must be exact, not shifted by the one that was
    // dropped.
    if (!c.expected.empty())
        tq::test::expect_near_points(c.expected, tq::test::absolute_points(cloud), 0);
}

// In the Overflow case the translation is 3e38 in x. The second point becomes about -3e38 and
// still fits a float, while -3e38 and -2e38 become -6e38 and -5e38, beyond about 3.4e38, so two
// stay and two go. The binary text is built with an explicit length of 24 because its zero bytes
// would otherwise end the string.
INSTANTIATE_TEST_SUITE_P(
    Reproducers, CloudReadersLeaveOut,
    ::testing::Values(
        LeftOutCase{"XyzNan", "xyz_nan_second_point.xyz", "", Translator::FIRST_VERTEX, 2, 1, {{1, 2, 3}, {4, 5, 6}}},
        LeftOutCase{"PlyNan", "ply_nan_second_point.ply", "", Translator::FIRST_VERTEX, 2, 1, {{1, 2, 3}, {4, 5, 6}}},
        LeftOutCase{"BinNan", "bin_nan_second_point.bin", "", Translator::FIRST_VERTEX, 39, 1, {}},
        LeftOutCase{"VgBeyondFloat", "vg_fuzzed_nonfinite.vg", "", Translator::FIRST_VERTEX, 39, 1, {}},
        LeftOutCase{"BvgNan", "bvg_fuzzed_nonfinite.bvg", "", Translator::FIRST_VERTEX, 39, 1, {}},
        // finite as read, beyond float range less the translation (the first point)
        LeftOutCase{"Overflow.xyz", "", "3e38 0 0\n1 2 3\n-3e38 0 0\n-2e38 1 1\n", Translator::FIRST_VERTEX, 2, 2, {}},
        // without a translation the first point is no reference: it is left out like any other
        LeftOutCase{"FirstInfOff.xyz", "", "inf 0 0\n1 2 3\n", Translator::OFF, 1, 1, {{1, 2, 3}}},
        LeftOutCase{"FirstBeyondFloat.ply",
                    "",
                    "ply\nformat ascii 1.0\nelement vertex 2\nproperty double x\nproperty double y\n"
                    "property double z\nproperty float q\nend_header\n1e39 0 0 7\n1 2 3 8\n",
                    Translator::REFERENCE_POINT,
                    1,
                    1,
                    {{1, 2, 3}}},
        LeftOutCase{"BxyzInf.bxyz",
                    "",
                    std::string("\0\0\x80\x3f\0\0\0\x40\0\0\x40\x40"
                                "\0\0\x80\x7f\0\0\0\0\0\0\0\0",
                                24),
                    Translator::FIRST_VERTEX,
                    1,
                    1,
                    {{1, 2, 3}}}),
    [](const ::testing::TestParamInfo<LeftOutCase> &info) {
        std::string name = info.param.name;
        // gtest allows no dot in a test name, so "Overflow.xyz" becomes "Overflow". Without a dot,
        // find returns npos and substr keeps the whole name.
        return name.substr(0, name.find('.'));
    });

// Colours and groups stay with their points when one before them is left out.
TEST(CloudReadersLeaveOut, AttributesFollowTheirPoints) {
    TempDir dir;
    // The second of three points is too large for a float, and the only group lists file points 1
    // and 2.
    tq::test::write_file(dir.file("g.vg"),
                         "num_points: 3\n0 0 0 1e39 0 0 2 2 2\nnum_colors: 3\n0.1 0 0 0.2 0 0 0.3 0 0\n"
                         "num_normals: 0\nnum_groups: 1\ngroup_type: 2\nnum_group_parameters: 0\n"
                         "group_parameters:\ngroup_label: a\ngroup_color: 1 1 1\ngroup_num_point: 2\n"
                         "1 2\nnum_children: 0\n");
    tq::test::TranslatorMode mode(Translator::FIRST_VERTEX);
    PointCloud cloud;
    ASSERT_TRUE(tq::io::PointCloudIO_vg::load_vg(dir.file("g.vg"), &cloud));
    ASSERT_EQ(cloud.n_vertices(), 2u);
    EXPECT_EQ(cloud.points()[1], Vec3f(2, 2, 2));
    // The colour 0.2 goes with its dropped point, so 0.3 moves up to cloud point 1.
    EXPECT_EQ(cloud.get_vertex_property<Vec3f>("v:color").vector(), (std::vector<Vec3f>{{0.1f, 0, 0}, {0.3f, 0, 0}}));
    // Indices in the file count the dropped point too. File point 1 is gone and file point 2 is
    // now cloud point 1, so only that one belongs to the group; point 0 was never in it and holds
    // -1.
    EXPECT_EQ(cloud.get_vertex_property<int>("v:primitive_type").vector(), (std::vector<int>{-1, 2}));
    EXPECT_EQ(cloud.get_vertex_property<int>("v:primitive_index").vector(), (std::vector<int>{-1, 0}));
}

// The reproducer whose first point is not a number stays refused: it cannot be the translation.
TEST(CloudReadersLeaveOut, RefuseAFirstPointThatCannotBeTheTranslation) {
    const std::string file = tav_test::bad_input_file("control_xyz_nan_first_point.xyz");
    LogCapture log;
    // Loading through the facade sets FIRST_VERTEX by itself, so no mode is set here.
    EXPECT_EQ(std::unique_ptr<PointCloud>(PointCloudIO::load(file)), nullptr);
    EXPECT_TRUE(log.contains(el::Level::Error, "cannot be the translation"));
}

} // namespace
