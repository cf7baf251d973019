/*
 * Drives the LAS/LAZ load and save functions end to end: fixtures are written with the low-level
 * writer, or by patching the bytes of good files, and the clouds and files that result are
 * compared with known values. Two free functions compare clouds by absolute position, that is,
 * stored float plus "translation", so clouds with different offsets can still match. The tests
 * share the Translator singleton, whose mode decides whether a load subtracts an offset and which
 * one; the fixture resets it around each test, and a test must set it before loading. Damaged,
 * oversized and multi-chunk files are loaded as well, some of them at several thread counts.
 */
#include <gtest/gtest.h>

#include "fileio_test_support.h"
#include "las_test_support.h"

#include "laz_test_support.h"

#include <tavmar/core/coordinate_system.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/util/progress.h>
#include <tavmar/fileio/las/las_reader.h>
#include <tavmar/fileio/las/las_writer.h>
#include <tavmar/fileio/point_cloud_io_las.h>
#include <tavmar/fileio/translator.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

namespace tq {
namespace io {
namespace {

using las_test::data_file;
using las_test::read_bytes;

// One point as its record should hold it: absolute coordinates and raw field values, so a colour
// channel runs from 0 to 65535. three_points() fills it by position, so reordering the members
// silently changes the fixture data.
struct FixturePoint {
    double x, y, z;
    uint16_t intensity;
    uint8_t return_number, number_of_returns, classification;
    double gps_time;
    uint16_t rgb[3];
};

class LasIoTest : public las_test::TempFolderTest {
protected:
    // The Translator is a process-wide singleton, so a mode or reference point set by an earlier
    // test would otherwise shift the coordinates loaded here. Both are reset, because a load in
    // FIRST_VERTEX mode also overwrites the reference point.
    void SetUp() override {
        las_test::TempFolderTest::SetUp();
        Translator::instance()->mode = Translator::OFF;
        Translator::instance()->reference_point = Vec3d(0.0, 0.0, 0.0);
    }
    void TearDown() override {
        Translator::instance()->mode = Translator::OFF;
        las_test::TempFolderTest::TearDown();
    }

    // A LAS file of the given format (1.4 header for formats 6-10) holding `points`.
    void write_las(const std::string &name, uint8_t format, const std::vector<FixturePoint> &points) {
        // An ASSERT_ in this helper returns from the helper alone; the calling test goes on and
        // then usually fails at its load.
        LASheader header;
        // Point formats 6 to 10 exist only from LAS 1.4 on, and that version has a longer header,
        // so version and header size must change together.
        header.version_minor = format >= 6 ? 4 : 2;
        header.header_size = format >= 6 ? kLasHeaderSize14 : kLasHeaderSize12;
        header.point_data_format = format;
        header.point_data_record_length = las_standard_record_length(format);
        // The coordinates of three_points() are whole multiples of 0.001 (6.125 is stored as 6125
        // steps), so quantising them costs no more than double rounding.
        header.x_scale_factor = header.y_scale_factor = header.z_scale_factor = 0.001;
        std::string error;
        auto writer = LASwriter::open(path(name), header, false, error);
        ASSERT_NE(writer, nullptr) << error;
        LASpoint record;
        ASSERT_TRUE(record.init(header, format, header.point_data_record_length));
        LASinventory inventory;
        for (const FixturePoint &p : points) {
            record.coordinates[0] = p.x;
            record.coordinates[1] = p.y;
            record.coordinates[2] = p.z;
            // Derives the record's scaled integers from the coordinates set just above. It has to
            // run before write_point, which would otherwise store the previous point's position.
            ASSERT_TRUE(record.compute_XYZ());
            record.intensity = p.intensity;
            record.return_number = p.return_number;
            record.number_of_returns = p.number_of_returns;
            record.classification = p.classification;
            record.gps_time = p.gps_time;
            std::copy(p.rgb, p.rgb + 3, record.rgb);
            ASSERT_TRUE(writer->write_point(record));
            inventory.add(record);
        }
        // The header went out before any point was known. The inventory gathered in the loop
        // supplies the counts and the box, and they must be put in before the file is closed.
        writer->update_header(inventory);
        ASSERT_GT(writer->close(), 0) << writer->error();
    }

    // A cloud of `count` seeded points with every LAS property and every seventh point deleted.
    static void fill_cloud(PointCloud &cloud, std::size_t count) {
        // The fixed seed gives the same cloud on each run of one build. The order in which the
        // arguments of add_vertex draw numbers is up to the compiler, so tests compare with the
        // cloud itself and not with literal values.
        std::mt19937 random(5);
        std::uniform_real_distribution<float> horizontal(0.0f, 500.0f), height(0.0f, 40.0f), unit(0.0f, 1.0f);
        auto intensity = cloud.add_vertex_property<double>("v:intensity");
        auto return_number = cloud.add_vertex_property<unsigned short>("v:return_number");
        auto number_of_returns = cloud.add_vertex_property<unsigned short>("v:number_of_returns");
        auto classification = cloud.add_vertex_property<unsigned short>("v:classification");
        auto gpstime = cloud.add_vertex_property<double>("v:gpstime");
        auto color = cloud.add_vertex_property<Vec3f>("v:color");
        for (std::size_t i = 0; i < count; ++i) {
            const PointCloud::Vertex v = cloud.add_vertex(Vec3f(horizontal(random), horizontal(random), height(random)));
            // Whole numbers from 0 to 65535 fit the 16-bit field exactly, which lets the
            // comparisons demand equal intensities after a save.
            intensity[v] = static_cast<double>(random() % 65536);
            // Has to be set before return_number, which is drawn from 1 up to this value: with 3
            // returns the next line gives 1, 2 or 3. The maximum of 5 returns and the classes 0 to
            // 5 stay within the narrow fields of the older point formats.
            number_of_returns[v] = static_cast<unsigned short>(1 + random() % 5);
            return_number[v] = static_cast<unsigned short>(1 + random() % number_of_returns[v]);
            classification[v] = static_cast<unsigned short>(random() % 6);
            // Each point gets its own time, 1e-5 apart, so a point that is dropped or moved out of
            // order shows up as a GPS time mismatch.
            gpstime[v] = 1.0e5 + 1e-5 * static_cast<double>(i);
            color[v] = Vec3f(unit(random), unit(random), unit(random));
        }
        // Marks indices 0, 7, 14 and so on as deleted. The very first point is among them, so the
        // first record saved is index 1. For 120000 points this removes 17143 and leaves 102857.
        for (std::size_t i = 0; i < count; i += 7)
            cloud.delete_vertex(PointCloud::Vertex(static_cast<int>(i)));
        cloud.add_model_property<Vec3d>("translation")[0] = Vec3d(150000.0, 450000.0, 10.0);
    }

    // The values sit at edges on purpose of coverage: class 31 is the largest a 5-bit field holds,
    // the colours include 0 and 65535, and one z is negative. The GPS times end in .5, which a
    // double holds exactly.
    static std::vector<FixturePoint> three_points() {
        return {{1001.0, 2002.0, 5.0, 10, 1, 2, 2, 100.5, {65535, 255, 0}},
                {1002.5, 2001.25, 6.125, 20, 2, 2, 5, 101.5, {0, 1, 2}},
                {999.0, 2000.0, -3.0, 30, 1, 1, 31, 102.5, {1000, 2000, 3000}}};
    }
};

// Writes the same three points in several formats and checks that a load creates "v:gpstime" and
// "v:color" just where the format has those fields, while the other attributes are present each
// time.
TEST_F(LasIoTest, PropertiesFollowThePointFormat) {
    struct Case {
        uint8_t format;
        bool gpstime, color;
    };
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true},
                          {6, true, false},  {7, true, true},  {8, true, true},  {10, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        const std::string name = "f" + std::to_string(c.format) + ".las";
        write_las(name, c.format, three_points());
        PointCloud cloud;
        ASSERT_TRUE(load_las(path(name), &cloud));
        std::vector<std::string> expected = {"v:point",         "v:deleted",           "v:intensity",
                                             "v:return_number", "v:number_of_returns", "v:classification"};
        if (c.gpstime)
            expected.push_back("v:gpstime");
        if (c.color)
            expected.push_back("v:color");
        // Compares lists and not sets, so the order in which the load creates the properties
        // counts too: GPS time comes before colour.
        EXPECT_EQ(cloud.vertex_properties(), expected);
        ASSERT_EQ(cloud.n_vertices(), 3u);
        const auto points = three_points();
        const auto intensity = cloud.get_vertex_property<double>("v:intensity");
        const auto classification = cloud.get_vertex_property<unsigned short>("v:classification");
        const auto returns = cloud.get_vertex_property<unsigned short>("v:return_number");
        const auto number_of_returns = cloud.get_vertex_property<unsigned short>("v:number_of_returns");
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_FLOAT_EQ(cloud.points()[i].x, static_cast<float>(points[i].x));
            EXPECT_FLOAT_EQ(cloud.points()[i].z, static_cast<float>(points[i].z));
            EXPECT_EQ(intensity[i], points[i].intensity);
            EXPECT_EQ(classification[i], points[i].classification);
            EXPECT_EQ(returns[i], points[i].return_number);
            EXPECT_EQ(number_of_returns[i], points[i].number_of_returns);
        }
        if (c.gpstime) {
            EXPECT_EQ(cloud.get_vertex_property<double>("v:gpstime")[1], 101.5);
        }
        if (c.color) {
            const auto color = cloud.get_vertex_property<Vec3f>("v:color");
            // Colours are scaled by the full 16-bit range. A stored 65535 becomes 1, and a stored
            // 255 becomes 255/65535, about 0.0039, not the 1.0 that 8-bit scaling would give.
            EXPECT_EQ(color[0].x, 1.0f);
            EXPECT_EQ(color[0].y, 255.0f / 65535.0f);
            EXPECT_EQ(color[0].z, 0.0f);
        }
        // SetUp left the Translator off, so the coordinates stay absolute and the load must not
        // add an offset property.
        EXPECT_FALSE(cloud.get_model_property<Vec3d>("translation"));
    }
}

// The older formats have 3 bits for a return number (up to 7) and 5 for a class (up to 31). Format
// 6 has 4 and 8 bits, so 15 and 200 come back whole only if the load reads the wider fields.
TEST_F(LasIoTest, ExtendedFormatsKeepValuesAboveTheLegacyRanges) {
    std::vector<FixturePoint> points = three_points();
    points[0].return_number = 15;
    points[0].number_of_returns = 15;
    points[0].classification = 200;
    write_las("wide.las", 6, points);
    PointCloud cloud;
    ASSERT_TRUE(load_las(path("wide.las"), &cloud));
    EXPECT_EQ(cloud.get_vertex_property<unsigned short>("v:return_number")[0], 15);
    EXPECT_EQ(cloud.get_vertex_property<unsigned short>("v:number_of_returns")[0], 15);
    EXPECT_EQ(cloud.get_vertex_property<unsigned short>("v:classification")[0], 200);
}

TEST_F(LasIoTest, TranslatorModesChooseTheReferencePoint) {
    write_las("t.las", 1, three_points());
    {
        // The first point becomes the origin. The second is then (1002.5 - 1001, 2001.25 - 2002,
        // 6.125 - 5) = (1.5, -0.75, 1.125), and the subtracted point is stored both in
        // "translation" and in the Translator.
        Translator::instance()->mode = Translator::FIRST_VERTEX;
        PointCloud cloud;
        ASSERT_TRUE(load_las(path("t.las"), &cloud));
        EXPECT_EQ(cloud.points()[0], Vec3f(0.0f, 0.0f, 0.0f));
        EXPECT_EQ(cloud.points()[1], Vec3f(1.5f, -0.75f, 1.125f));
        const auto translation = cloud.get_model_property<Vec3d>("translation");
        ASSERT_TRUE(translation);
        EXPECT_EQ(translation[0], Vec3d(1001.0, 2002.0, 5.0));
        EXPECT_EQ(Translator::instance()->reference_point, Vec3d(1001.0, 2002.0, 5.0));
    }
    {
        // Here the caller's reference point is the one subtracted, 1001 - 1000 = 1 for x, and
        // unlike in the block above the load must leave it as it is.
        Translator::instance()->mode = Translator::REFERENCE_POINT;
        Translator::instance()->reference_point = Vec3d(1000.0, 2000.0, 0.0);
        PointCloud cloud;
        ASSERT_TRUE(load_las(path("t.las"), &cloud));
        EXPECT_EQ(cloud.points()[0], Vec3f(1.0f, 2.0f, 5.0f));
        EXPECT_EQ(cloud.get_model_property<Vec3d>("translation")[0], Vec3d(1000.0, 2000.0, 0.0));
        EXPECT_EQ(Translator::instance()->reference_point, Vec3d(1000.0, 2000.0, 0.0));
    }
    {
        // The reference point (1000, 2000, 0) is still set from the block above and must have no
        // effect in this mode: x stays 20000 and no "translation" is added.
        Translator::instance()->mode = Translator::OFF;
        std::vector<FixturePoint> far = three_points();
        far[0].x = 20000.0;
        write_las("far.las", 1, far);
        PointCloud cloud;
        ASSERT_TRUE(load_las(path("far.las"), &cloud));
        EXPECT_EQ(cloud.points()[0], Vec3f(20000.0f, 2002.0f, 5.0f));
        EXPECT_FALSE(cloud.get_model_property<Vec3d>("translation"));
    }
}

// A load fails here in three ways: no points declared, points declared but not held, and no file
// at all. Each time the cloud must keep just its two built-in properties.
TEST_F(LasIoTest, FailedLoadsLeaveCloudAndTranslatorUntouched) {
    write_las("empty.las", 1, {});
    write_las("good.las", 3, three_points());
    std::vector<uint8_t> bytes = read_bytes(path("good.las"));
    bytes.resize(227); // header only: not even the first point
    // Byte 107 is the low byte of the header's 32-bit point count, so the file declares three
    // points while its data ends with the header.
    bytes[107] = 3;
    las_test::write_bytes(path("no_records.las"), bytes);

    Translator::instance()->mode = Translator::FIRST_VERTEX;
    // A marker value: a successful load in FIRST_VERTEX mode would replace it, so finding it
    // unchanged shows that a failed load does not reach that step.
    Translator::instance()->reference_point = Vec3d(7.0, 8.0, 9.0);
    for (const char *name : {"empty.las", "no_records.las", "missing.las"}) {
        SCOPED_TRACE(name);
        PointCloud cloud;
        EXPECT_FALSE(load_las(path(name), &cloud));
        EXPECT_EQ(cloud.vertices_size(), 0u);
        EXPECT_EQ(cloud.vertex_properties(), (std::vector<std::string>{"v:point", "v:deleted"}));
        EXPECT_TRUE(cloud.model_properties().empty() || !cloud.get_model_property<Vec3d>("translation"));
        EXPECT_EQ(Translator::instance()->reference_point, Vec3d(7.0, 8.0, 9.0));
    }
}

// Stored floats plus "translation" against the absolute coordinates, for a cloud written and read back.
void expect_same_clouds(const PointCloud &a, const PointCloud &b, double tolerance) {
    // The loops below index both clouds by position, so the counts must agree first. Pass clouds
    // as loaded, without deleted points: n_vertices counts the live points, while the position
    // loop runs over the stored ones.
    ASSERT_EQ(a.n_vertices(), b.n_vertices());
    const auto ta = a.get_model_property<Vec3d>("translation");
    const auto tb = b.get_model_property<Vec3d>("translation");
    // A cloud without "translation" counts as shifted by zero, so a cloud in absolute coordinates
    // can be compared with a shifted one.
    const Vec3d offset_a = ta ? ta[0] : Vec3d(0.0, 0.0, 0.0);
    const Vec3d offset_b = tb ? tb[0] : Vec3d(0.0, 0.0, 0.0);
    for (const char *name : {"v:intensity", "v:gpstime"}) {
        const auto pa = a.get_vertex_property<double>(name);
        const auto pb = b.get_vertex_property<double>(name);
        // An optional property has to be in both clouds or in neither; only then are its values
        // compared.
        ASSERT_EQ(static_cast<bool>(pa), static_cast<bool>(pb)) << name;
        if (pa) {
            EXPECT_EQ(pa.vector(), pb.vector()) << name;
        }
    }
    // Required in both clouds, because a load creates these three whatever the point format is.
    for (const char *name : {"v:return_number", "v:number_of_returns", "v:classification"}) {
        const auto pa = a.get_vertex_property<unsigned short>(name);
        const auto pb = b.get_vertex_property<unsigned short>(name);
        ASSERT_TRUE(pa && pb) << name;
        EXPECT_EQ(pa.vector(), pb.vector()) << name;
    }
    const auto ca = a.get_vertex_property<Vec3f>("v:color");
    const auto cb = b.get_vertex_property<Vec3f>("v:color");
    ASSERT_EQ(static_cast<bool>(ca), static_cast<bool>(cb));
    if (ca) {
        // Exact, because both clouds hold colours that came from 16-bit channels. Colours made up
        // in memory lose up to a step on saving and are compared with a tolerance in
        // expect_live_points_loaded instead.
        EXPECT_EQ(ca.vector(), cb.vector());
    }
    // Collects the largest error so that a bad cloud gives one failure and not one for each
    // coordinate.
    double worst = 0.0;
    for (std::size_t i = 0; i < a.points().size(); ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            const double absolute_a = static_cast<double>(a.points()[i][axis]) + offset_a[axis];
            const double absolute_b = static_cast<double>(b.points()[i][axis]) + offset_b[axis];
            worst = std::max(worst, std::fabs(absolute_a - absolute_b));
        }
    }
    EXPECT_LE(worst, tolerance);
}

// The live points of `original`, in index order, against a cloud saved from it and loaded: the
// attributes as written, positions within `tolerance`.
void expect_live_points_loaded(const PointCloud &original, const PointCloud &loaded, double tolerance) {
    // Both clouds need a "translation", since it is read here without a check: fill_cloud adds
    // one, and a load in FIRST_VERTEX mode stores one.
    const Vec3d t_original = original.get_model_property<Vec3d>("translation")[0];
    const Vec3d t_loaded = loaded.get_model_property<Vec3d>("translation")[0];
    const auto intensity = original.get_vertex_property<double>("v:intensity");
    const auto classification = original.get_vertex_property<unsigned short>("v:classification");
    const auto gpstime = original.get_vertex_property<double>("v:gpstime");
    const auto color = original.get_vertex_property<Vec3f>("v:color");
    const auto loaded_intensity = loaded.get_vertex_property<double>("v:intensity");
    const auto loaded_classification = loaded.get_vertex_property<unsigned short>("v:classification");
    const auto loaded_gpstime = loaded.get_vertex_property<double>("v:gpstime");
    const auto loaded_color = loaded.get_vertex_property<Vec3f>("v:color");
    ASSERT_TRUE(loaded_intensity && loaded_classification && loaded_gpstime && loaded_color);
    // Index into the loaded cloud, which has no gaps. With originals 0 and 7 deleted, original 1
    // pairs with 0, original 6 with 5 and original 8 with 6.
    std::size_t k = 0;
    double worst = 0.0, worst_color = 0.0;
    for (const PointCloud::Vertex v : original.vertices()) {
        // Stops before the lookups below would run past the end when the loaded cloud has too few
        // points; the check after the loop catches too many.
        ASSERT_LT(k, loaded.vertices_size());
        for (int axis = 0; axis < 3; ++axis) {
            const double a = static_cast<double>(original.points()[v.idx()][axis]) + t_original[axis];
            const double b = static_cast<double>(loaded.points()[k][axis]) + t_loaded[axis];
            worst = std::max(worst, std::fabs(a - b));
            worst_color = std::max(worst_color, static_cast<double>(std::fabs(color[v][axis] - loaded_color[k][axis])));
        }
        EXPECT_EQ(intensity[v], loaded_intensity[k]);
        EXPECT_EQ(classification[v], loaded_classification[k]);
        EXPECT_EQ(gpstime[v], loaded_gpstime[k]);
        ++k;
    }
    EXPECT_EQ(k, loaded.vertices_size());
    EXPECT_LE(worst, tolerance);
    // Saving truncates a channel to a whole number of 1/65535 steps, so an arbitrary float colour
    // may move by up to one step.
    EXPECT_LE(worst_color, 1.0 / 65535.0);
}

// Loads sample files, checks them against known counts and against the box in their own headers,
// then saves each one and compares the reloaded copy.
TEST_F(LasIoTest, RealFilesLoadAndRoundTrip) {
    struct Case {
        const char *file;
        unsigned int points;
        std::map<int, unsigned int> class_counts; // counts the data README gives
    };
    const Case cases[] = {
        {"simple.las", 1065, {}},
        {"extrabytes.las", 1065, {}},
        {"MixedConifer.las", 37657, {}},
        {"MixedConifer_trees.las", 37657, {{3, 27501}}},
        {"Topography.las", 73403, {{2, 8159}}},
        {"test1_4.las", 1000, {}},
        {"1_4_w_evlr.las", 1000, {}},
        {"simple1_4.las", 22600, {}},
        {"vegetation_1_3.las", 10683, {}},
    };
    // In this mode each successful load stores a "translation", which the box check below reads
    // without testing for it.
    Translator::instance()->mode = Translator::FIRST_VERTEX;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        PointCloud cloud;
        ASSERT_TRUE(load_las(data_file(c.file), &cloud));
        EXPECT_EQ(cloud.n_vertices(), c.points);
        const auto classification = cloud.get_vertex_property<unsigned short>("v:classification");
        std::map<int, unsigned int> classes;
        for (unsigned short value : classification.vector())
            ++classes[value];
        // An empty class_counts skips this check; classes that are present but not listed are not
        // reported.
        for (const auto &entry : c.class_counts)
            EXPECT_EQ(classes[entry.first], entry.second) << "class " << entry.first;

        // The cloud's box plus the translation is the header's box, to float precision.
        LASheader header;
        ASSERT_TRUE(load_las_header(data_file(c.file), header));
        const Vec3d t = cloud.get_model_property<Vec3d>("translation")[0];
        const auto &box = cloud.bounding_box(true);
        const double declared_min[3] = {header.min_x, header.min_y, header.min_z};
        const double declared_max[3] = {header.max_x, header.max_y, header.max_z};
        for (int axis = 0; axis < 3; ++axis) {
            // A fixed 0.001 plus a millionth of the side, because float rounding grows with the
            // distance from the first point: a side of 1000 allows 0.002.
            const double tolerance = 1e-3 + 1e-6 * std::fabs(declared_max[axis] - declared_min[axis]);
            EXPECT_NEAR(box.min_point()[axis] + t[axis], declared_min[axis], tolerance) << "axis " << axis;
            EXPECT_NEAR(box.max_point()[axis] + t[axis], declared_max[axis], tolerance) << "axis " << axis;
        }

        // Written as LAS 1.2 (1.4 for a CRS with WKT) and read back: the same attributes, positions
        // within a scale step and the float rounding of the stored positions.
        ASSERT_TRUE(save_las(path("copy.las"), &cloud));
        LASheader written;
        ASSERT_TRUE(load_las_header(path("copy.las"), written));
        CoordinateSystem crs;
        const bool with_wkt = crs_of(cloud, crs) && !crs.wkt.empty();
        EXPECT_EQ(written.version_minor, with_wkt ? 4 : 2);
        EXPECT_EQ(written.header_size, with_wkt ? kLasHeaderSize14 : kLasHeaderSize12);
        // The format of the source file is not kept. A save picks 3 with colour and 1 without, so
        // test1_4.las, which is format 6, comes back as format 1 inside a 1.4 header. None of
        // these files needs the wider fields of format 7.
        EXPECT_EQ(written.point_data_format, cloud.get_vertex_property<Vec3f>("v:color") ? 3 : 1);
        PointCloud copy;
        ASSERT_TRUE(load_las(path("copy.las"), &copy));
        const double extent = std::max(
            {static_cast<double>(box.range(0)), static_cast<double>(box.range(1)), static_cast<double>(box.range(2))});
        // The tolerance follows the longest side of the box: 1000 units give 0.001 + 0.0001 =
        // 0.0011.
        expect_same_clouds(cloud, copy, 1e-6 * extent + 1e-4);
    }
}

// Classes above 31 and returns above 7 take the wider fields of point format 7; what no field holds is
// clamped.
TEST_F(LasIoTest, SaveClampsAttributesToTheirFields) {
    // Values outside their field are pulled to its nearest end, and fractions are cut off, not
    // rounded. NaN has no nearest end and becomes 0.
    PointCloud cloud;
    const double intensities[] = {70000.0, -5.0, 123.9, std::nan("")};
    const unsigned short classes[] = {33, 31, 300, 2};
    const unsigned short returns[] = {9, 0, 300, 7};
    const Vec3f colors[] = {Vec3f(1.5f, -0.1f, 1.0f), Vec3f(0.5f, 0.0f, 0.125f), Vec3f(0.0f, 0.0f, 0.0f),
                            Vec3f(0.25f, 0.75f, 1.0f)};
    for (int i = 0; i < 4; ++i)
        cloud.add_vertex(Vec3f(static_cast<float>(i), 0.0f, 0.0f));
    auto intensity = cloud.add_vertex_property<double>("v:intensity");
    auto classification = cloud.add_vertex_property<unsigned short>("v:classification");
    auto return_number = cloud.add_vertex_property<unsigned short>("v:return_number");
    auto color = cloud.add_vertex_property<Vec3f>("v:color");
    for (int i = 0; i < 4; ++i) {
        intensity[i] = intensities[i];
        classification[i] = classes[i];
        return_number[i] = returns[i];
        color[i] = colors[i];
    }
    ASSERT_TRUE(save_las(path("clamped.las"), &cloud));

    std::string error;
    // Read back with the low-level reader to see the raw field values; load_las would already have
    // turned the colours into floats.
    auto reader = LASreader::open(path("clamped.las"), error);
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_EQ(reader->header().point_format(), 7);
    EXPECT_EQ(reader->header().version_minor, 4);
    // In order: 70000 clamps to 65535, -5 to 0, 123.9 loses its fraction, and NaN gives 0.
    const uint16_t expected_intensity[] = {65535, 0, 123, 0};
    const uint8_t expected_class[] = {33, 31, 255, 2};
    // Format 7 has 4 bits for the return number, so 9 fits and 300 clamps to 15. A class has 8
    // bits, so 300 clamps to 255 there.
    const uint8_t expected_return[] = {9, 0, 15, 7};
    // Channels are multiplied by 65535 and truncated: 0.5 gives 32767.5 and so 32767, 0.125 gives
    // 8191.875 and so 8191. The values 1.5 and -0.1 clamp to the ends.
    const uint16_t expected_rgb[4][3] = {{65535, 0, 65535}, {32767, 0, 8191}, {0, 0, 0}, {16383, 49151, 65535}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        ASSERT_TRUE(reader->read_point());
        EXPECT_EQ(reader->point.intensity, expected_intensity[i]);
        EXPECT_EQ(reader->point.classification, expected_class[i]);
        EXPECT_EQ(reader->point.return_number, expected_return[i]);
        EXPECT_EQ(reader->point.number_of_returns, 1); // no "v:number_of_returns"
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(reader->point.rgb[c], expected_rgb[i][c]) << "channel " << c;
    }
}

TEST_F(LasIoTest, SaveQuantisesWithAFreshBoxAndSkipsDeletedPoints) {
    PointCloud cloud;
    cloud.add_vertex(Vec3f(0.0f, 0.0f, 0.0f));
    cloud.add_vertex(Vec3f(1.0f, 1.0f, 1.0f));
    cloud.add_vertex(Vec3f(5.0f, 5.0f, 5.0f));
    cloud.bounding_box(); // cached, then made stale below
    // Written straight into the array, so the cached box still ends at 5. A save trusting it would
    // use a scale near 5e-9, and x = 1000 would then need an integer around 2e11, far beyond the
    // 32 bits a record has.
    cloud.points()[1] = Vec3f(1000.0f, -2000.0f, 3000.0f);
    cloud.delete_vertex(PointCloud::Vertex(2));
    auto translation = cloud.add_model_property<Vec3d>("translation");
    translation[0] = Vec3d(500000.0, 4000000.0, 100.0);
    // A float intensity counts as absent.
    cloud.add_vertex_property<float>("v:intensity", 9.0f);
    ASSERT_TRUE(save_las(path("fresh.las"), &cloud));

    std::string error;
    auto reader = LASreader::open(path("fresh.las"), error);
    ASSERT_NE(reader, nullptr) << error;
    ASSERT_EQ(reader->npoints(), 2);
    // The stored floats plus "translation": 500000 + 1000, 4000000 - 2000 and 100 + 3000 for the
    // moved point. The deleted third point must not appear.
    const double expected[2][3] = {{500000.0, 4000000.0, 100.0}, {501000.0, 3998000.0, 3100.0}};
    const LASheader &h = reader->header();
    for (const auto &p : expected) {
        ASSERT_TRUE(reader->read_point());
        EXPECT_NEAR(reader->point.get_x(), p[0], h.x_scale_factor);
        EXPECT_NEAR(reader->point.get_y(), p[1], h.y_scale_factor);
        EXPECT_NEAR(reader->point.get_z(), p[2], h.z_scale_factor);
        EXPECT_EQ(reader->point.intensity, 0);
        EXPECT_EQ(reader->point.return_number, 1);
    }
    // The scale is the side of the box times 1e-9, here 1e-6, and the offset is the middle of the
    // box, 500000 + 500. The stored x values are then about -5e8 and 5e8, which fit 32 bits.
    EXPECT_DOUBLE_EQ(h.x_scale_factor, 1000.0 * 1e-9);
    EXPECT_DOUBLE_EQ(h.x_offset, 500500.0);
    EXPECT_NEAR(h.max_y, 4000000.0, h.y_scale_factor);
    EXPECT_NEAR(h.min_y, 3998000.0, h.y_scale_factor);
    // Without "v:return_number" a point is written as return 1, so both points are counted in the
    // first slot.
    EXPECT_EQ(h.number_of_points_by_return[0], 2u);
}

// A single point has a box of zero size, which would make the scale 0. The side is therefore held
// at the double epsilon, 2.22e-16, before the factor 1e-9. The offset is the point itself, so the
// stored integers are 0 and the position comes back exactly.
TEST_F(LasIoTest, OnePointCloudUsesTheSmallestScale) {
    PointCloud cloud;
    cloud.add_vertex(Vec3f(1.5f, -2.5f, 3.0f));
    ASSERT_TRUE(save_las(path("one.las"), &cloud));
    LASheader header;
    ASSERT_TRUE(load_las_header(path("one.las"), header));
    EXPECT_EQ(header.x_scale_factor, 2.220446049250313e-16 * 1e-9);
    EXPECT_EQ(header.z_scale_factor, 2.220446049250313e-16 * 1e-9);
    EXPECT_EQ(header.x_offset, 1.5);
    EXPECT_EQ(header.y_offset, -2.5);
    EXPECT_EQ(header.z_offset, 3.0);
    PointCloud copy;
    ASSERT_TRUE(load_las(path("one.las"), &copy));
    EXPECT_EQ(copy.points()[0], Vec3f(1.5f, -2.5f, 3.0f));
}

// Covers a null cloud, an empty path, a folder that does not exist and a cloud without points.
// Only the last one leaves a file.
TEST_F(LasIoTest, SaveFailuresReturnFalse) {
    EXPECT_FALSE(save_las(path("null.las"), nullptr));
    PointCloud cloud;
    cloud.add_vertex(Vec3f(1.0f, 2.0f, 3.0f));
    EXPECT_FALSE(save_las("", &cloud));
    EXPECT_FALSE(save_las(path("no_folder/out.las"), &cloud));

    // Nothing to write: a valid file without points, reported as a failed save.
    PointCloud empty;
    EXPECT_FALSE(save_las(path("empty.las"), &empty));
    LASheader header;
    ASSERT_TRUE(load_las_header(path("empty.las"), header));
    EXPECT_EQ(header.number_of_point_records, 0u);
    // Header and nothing else: the cloud has no CRS, so no further records follow.
    EXPECT_EQ(std::filesystem::file_size(path("empty.las")), kLasHeaderSize12);

    std::set<std::string> names;
    for (const std::string &name : folder_entries())
        names.insert(name);
    // The complete folder listing shows that the failed saves left nothing behind, neither a
    // partial file under the target name nor a temporary one.
    EXPECT_EQ(names, (std::set<std::string>{"empty.las"}));
}

TEST_F(LasIoTest, LazLoadsLikeItsPlainTwinAndRoundTrips) {
    Translator::instance()->mode = Translator::FIRST_VERTEX;
    PointCloud plain, compressed;
    ASSERT_TRUE(load_las(data_file("Topography.las"), &plain));
    ASSERT_TRUE(load_las(data_file("Topography.laz"), &compressed));
    // Tolerance 0: compression is lossless, so both files give the same integers and hence the
    // very same floats.
    expect_same_clouds(plain, compressed, 0.0);

    ASSERT_TRUE(save_las(path("copy.laz"), &compressed));
    LASheader header;
    ASSERT_TRUE(load_las_header(path("copy.laz"), header));
    EXPECT_TRUE(header.is_compressed());
    EXPECT_EQ(header.point_format(), 1);
    PointCloud copy;
    ASSERT_TRUE(load_las(path("copy.laz"), &copy));
    expect_same_clouds(compressed, copy, 1e-4);
}

// A read error after the first point ends the load with the points read so far and one warning saying
// how many of how many were read.
TEST_F(LasIoTest, CutOrDamagedFileKeepsThePointsRead) {
    write_las("good.las", 3, three_points());
    std::vector<uint8_t> overcount = read_bytes(path("good.las"));
    overcount[107] = 4; // one record more than the file holds
    las_test::write_bytes(path("overcount.las"), overcount);
    std::vector<uint8_t> cut = read_bytes(path("good.las"));
    // Records of format 3 are 34 bytes long, so dropping 5 bytes leaves two whole records and a
    // broken third.
    cut.resize(cut.size() - 5); // inside the last record
    las_test::write_bytes(path("cut.las"), cut);
    std::vector<uint8_t> laz;
    ASSERT_TRUE(laz_test::read_file(data_file("Topography.laz"), laz));
    // Copied before the resize below, so the damaged file keeps its full length and only the
    // second file is shortened.
    std::vector<uint8_t> damaged = laz;
    for (std::size_t i = 100000; i < 100400; ++i)
        damaged[i] ^= 0xFF;
    las_test::write_bytes(path("damaged.laz"), damaged);
    // A LAZ file normally has its chunk table at the end, so half a file has lost the table as
    // well as points.
    laz.resize(laz.size() / 2);
    las_test::write_bytes(path("half.laz"), laz);

    // several chunks, the middle one ending early: read in chunks on several threads
    PointCloud several_chunks;
    // After the deletions 102857 live points are saved, enough for the three chunks asserted
    // below; with fewer chunks, index 1 would not be a middle one.
    fill_cloud(several_chunks, 120000);
    ASSERT_TRUE(save_las(path("chunks.laz"), &several_chunks));
    const std::vector<uint8_t> chunks = read_bytes(path("chunks.laz"));
    uint32_t point_data = 0;
    // The header holds the offset of the point data as a 32-bit number at byte 96. Copying the
    // bytes avoids an unaligned read.
    std::memcpy(&point_data, chunks.data() + 96, 4);
    ASSERT_EQ(laz_test::chunk_sizes(std::string(chunks.begin(), chunks.end()), point_data).size(), 3u);
    const std::string middle = laz_test::cut_chunk(std::string(chunks.begin(), chunks.end()), point_data, 1);
    las_test::write_bytes(path("middle.laz"), std::vector<uint8_t>(middle.begin(), middle.end()));

    for (const char *name : {"overcount.las", "cut.las", "damaged.laz", "half.laz", "middle.laz"}) {
        SCOPED_TRACE(name);
        int64_t declared = 0;
        unsigned int one_at_a_time = 0;
        {
            std::string error;
            const auto reader = LASreader::open(path(name), error);
            ASSERT_NE(reader, nullptr) << error;
            declared = reader->npoints();
            // Reading point by point until the first failure sets the count that the loads below
            // must reproduce, so no count has to be hard-coded for the damaged files.
            while (reader->read_point())
                ++one_at_a_time;
        }
        // With no points at all the load would fail instead of warning, and with all of them there
        // would be nothing to warn about; both bounds make sure the file tests a partial read.
        EXPECT_GT(one_at_a_time, 0u);
        EXPECT_LT(static_cast<int64_t>(one_at_a_time), declared);
        // every thread count keeps the points that reading one at a time gives
        for (const int threads : laz_test::kThreadCounts) {
            SCOPED_TRACE(threads);
            // Named so that it lasts to the end of the iteration; an unnamed temporary would be
            // gone before the load starts.
            const laz_test::ThreadCount thread_count(threads);
            Translator::instance()->mode = Translator::FIRST_VERTEX;
            // A new capture for each pass, so the warning from an earlier thread count cannot
            // satisfy the check below.
            tq::test::LogCapture log;
            PointCloud cloud;
            EXPECT_TRUE(load_las(path(name), &cloud));
            EXPECT_EQ(cloud.n_vertices(), one_at_a_time);
            EXPECT_TRUE(log.contains(el::Level::Warning, std::to_string(cloud.n_vertices()) + " of " +
                                                             std::to_string(declared) + " points read"));
            EXPECT_TRUE(cloud.get_model_property<Vec3d>("translation"));
        }
    }
}

// Files that once crashed the reader, loaded invented or infinite points, or could not be saved as
// loaded, read in place: each fails through the reader's error lines, or keeps exactly the points the
// file holds, all inside the box its header declares, and a LAS and a LAZ copy give the points and the
// "crs" back.
TEST_F(LasIoTest, BadInputFailsOrKeepsOnlyThePointsTheFileHolds) {
    // 110,000 points declared as 9,000,000, the chunk-table pointer pointing at itself (a writer that
    // never wrote the table): read in sequence, the table follows the last chunk.
    std::vector<uint8_t> inflated;
    ASSERT_TRUE(laz_test::read_file(data_file("autzen_trim.laz"), inflated));
    uint32_t point_data = 0;
    std::memcpy(&point_data, inflated.data() + 96, 4);
    const uint32_t declared = 9000000;
    // Replaces the 32-bit point count at byte 107, the same field that the cut-file tests raise by
    // one.
    std::memcpy(inflated.data() + 107, &declared, 4);
    const uint64_t pointer = point_data;
    // LAZ point data begins with the 8-byte position of the chunk table. Storing the position of
    // that very field means the pointer leads to no table.
    std::memcpy(inflated.data() + point_data, &pointer, 8);
    las_test::write_bytes(path("inflated.laz"), inflated);

    struct Case {
        std::string file;
        unsigned int kept; // 0: the load fails
        const char *log;   // in an error line when the load fails, in a warning otherwise (null: none)
    };
    const std::string bad_input = TAV_BAD_INPUT_DIR;
    const Case cases[] = {
        // the chunk table cut right after its 8-byte head: no coded bytes at all
        {bad_input + "/laz_table_header_only.laz", 0, "LAZ chunk table is truncated"},
        // scale at the header check's limit: X = -2^31 and 2^31 - 1 lie 2 FLT_MAX apart
        {bad_input + "/las_scale_at_limit.las", 0, "beyond float range"},
        {path("inflated.laz"), 110000, "110000 of 9000000 points read"},
        // a GeoKey directory of 0 bytes: no keys, no "crs"
        {bad_input + "/las_crs_empty_geokeys.las", 5, nullptr},
        // a WKT in LAS 1.2, which has no WKT bit; GeoKeys with the WKT bit of LAS 1.4 but no WKT
        {bad_input + "/las_crs_wkt_in_1_2.las", 5, nullptr},
        {bad_input + "/las_crs_geokeys_wkt_bit.las", 5, nullptr},
        // CRS records too long for a VLR, in extended records: 560 KB of doubles, 20,000 and 65,534 keys
        {bad_input + "/las_crs_geodoubles_560kb.las", 5, nullptr},
        {bad_input + "/las_crs_20000_geokeys.las", 2, nullptr},
        {bad_input + "/las_crs_65534_geokeys.las", 2, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Gives a missing input its own message; otherwise the cases that expect a failed load
        // would partly pass without the file.
        ASSERT_TRUE(std::filesystem::is_regular_file(c.file)) << "missing " << c.file;
        Translator::instance()->mode = Translator::FIRST_VERTEX;
        Translator::instance()->reference_point = Vec3d(7.0, 8.0, 9.0);
        tq::test::LogCapture log;
        PointCloud cloud;
        EXPECT_EQ(load_las(c.file, &cloud), c.kept > 0);
        EXPECT_EQ(cloud.n_vertices(), c.kept);
        if (c.kept == 0) {
            EXPECT_TRUE(log.contains(el::Level::Error, c.log));
            EXPECT_TRUE(log.contains(el::Level::Error, "Could not open file: " + c.file));
            EXPECT_EQ(Translator::instance()->reference_point, Vec3d(7.0, 8.0, 9.0));
            // A failed load leaves no points and no "translation", so the box and copy checks
            // below do not apply.
            continue;
        }
        if (c.log != nullptr) {
            EXPECT_TRUE(log.contains(el::Level::Warning, c.log));
        } else {
            EXPECT_FALSE(log.contains(el::Level::Warning, "load_las"));
        }
        LASheader header;
        ASSERT_TRUE(load_las_header(c.file, header));
        const Vec3d t = cloud.get_model_property<Vec3d>("translation")[0];
        const double scales[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
        const double lo[3] = {header.min_x, header.min_y, header.min_z};
        const double hi[3] = {header.max_x, header.max_y, header.max_z};
        std::size_t outside = 0;
        for (const Vec3f &p : cloud.points())
            for (int axis = 0; axis < 3; ++axis) {
                // Back to absolute coordinates, the terms in which the header declares its box.
                const double a = static_cast<double>(p[axis]) + t[axis];
                // the stored floats round the positions by up to half a float step
                const double slack = scales[axis] + 1e-6 * std::fabs(static_cast<double>(p[axis]));
                // Written as "not inside" and not as "below or above", because comparisons with
                // NaN are false: a NaN position is counted as outside this way.
                outside += !(a >= lo[axis] - slack && a <= hi[axis] + slack) ? 1 : 0;
            }
        EXPECT_EQ(outside, 0u);

        CoordinateSystem crs;
        const bool has_crs = crs_of(cloud, crs);
        for (const char *copy : {"copy.las", "copy.laz"}) {
            SCOPED_TRACE(copy);
            ASSERT_TRUE(save_las(path(copy), &cloud));
            PointCloud reloaded;
            ASSERT_TRUE(load_las(path(copy), &reloaded));
            EXPECT_EQ(reloaded.n_vertices(), c.kept);
            CoordinateSystem reloaded_crs;
            EXPECT_EQ(crs_of(reloaded, reloaded_crs), has_crs);
            // Also checked when there is no CRS, where both objects are expected to be in the same
            // state after crs_of.
            EXPECT_TRUE(reloaded_crs == crs);
            EXPECT_EQ(reloaded_crs.wkt_preferred, crs.wkt_preferred);
        }
    }
}

// Records every progress report and the thread it came from.
class ProgressThreads : public ProgressClient {
public:
    // Runs on whichever thread reports, and push_back takes no lock, so the recorder itself relies
    // on the reports coming from one thread, which is the rule the test checks.
    void notify(std::size_t percent, bool) override {
        threads.push_back(std::this_thread::get_id());
        last = percent;
    }
    std::vector<std::thread::id> threads;
    std::size_t last = 0;
};

// Saves and loads on every core give the files and clouds of one thread: the same bytes, the same
// points (deleted ones left out, several LAZ chunks), progress only from the calling thread.
TEST_F(LasIoTest, ThreadCountChangesNeitherFilesNorClouds) {
    PointCloud cloud;
    fill_cloud(cloud, 120000);
    for (const char *extension : {".las", ".laz"}) {
        SCOPED_TRACE(extension);
        // The first pass for each extension sets these two references, the file bytes and the
        // loaded cloud; the later thread counts are compared with them.
        std::vector<uint8_t> one_thread;
        std::unique_ptr<PointCloud> first_load;
        for (const int threads : laz_test::kThreadCounts) {
            SCOPED_TRACE(threads);
            const laz_test::ThreadCount thread_count(threads);
            const std::string name = path(std::to_string(threads) + extension);
            ASSERT_TRUE(save_las(name, &cloud));
            const std::vector<uint8_t> bytes = read_bytes(name);
            if (one_thread.empty())
                one_thread = bytes;
            EXPECT_TRUE(bytes == one_thread);

            Translator::instance()->mode = Translator::FIRST_VERTEX;
            // Not passed to load_las, so it has to exist before the load in order to receive the
            // reports. Being created after the save, it holds those of the load alone.
            ProgressThreads progress;
            auto loaded = std::make_unique<PointCloud>();
            ASSERT_TRUE(load_las(name, loaded.get()));
            EXPECT_EQ(loaded->n_vertices(), cloud.n_vertices());
            // Starts at 0, so 100 also proves that at least one report arrived; the loop below
            // would pass on an empty list.
            EXPECT_EQ(progress.last, 100u);
            for (const std::thread::id id : progress.threads)
                EXPECT_EQ(id, std::this_thread::get_id());
            if (!first_load) {
                // The first load is checked against the cloud in memory, with room for quantising.
                // Later loads must match the first exactly, so any effect of the thread count
                // shows up at tolerance 0.
                expect_live_points_loaded(cloud, *loaded, 1e-3);
                // Moved only after the comparison, since loaded is empty from here on.
                first_load = std::move(loaded);
            } else {
                expect_same_clouds(*first_load, *loaded, 0.0);
            }
        }
    }
}

} // namespace
} // namespace io
} // namespace tq
