/*
 * Writes small text files into a temporary directory, loads them as point clouds, saves clouds
 * back and compares points, offsets and exact bytes. Loading reads its translation mode from the
 * shared Translator instance and, in first-vertex mode, stores the new origin there, so a
 * TranslatorMode guard has to be in place before the load whose result depends on it. The cloud
 * keeps float points relative to its "translation" model property, and saving adds that offset
 * back in double precision. Failed and cancelled calls are checked for leaving the cloud, the
 * reference point and the target as they were.
 */
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/point_cloud_io_xyz.h>
#include <tavmar/util/progress.h>

#include "fileio_test_support.h"
#include "point_cloud_test_support.h"

#include <tests/common/test_data.h>

namespace {

using tq::PointCloud;
using tq::Translator;
using tq::Vec3d;
using tq::Vec3f;
using tq::test::TempDir;
using tq::test::TranslatorMode;

// Cancels every operation as soon as it reports.
class Canceller : public tq::ProgressClient {
public:
    // Both arguments are ignored, so the first report is enough to cancel, however little work is
    // done by then.
    void notify(std::size_t, bool) override { cancel(); }
};

TEST(LoadXyz, KeepsLinesStartingWithThreeNumbers) {
    TempDir dir;
    const std::string file = dir.file("points.xyz");
    // Four lines survive: "1 2 3", "7 8 9 10", "+10 11 12 rgb" and the last one, which has no line
    // end. "4 5" is one number short, and the comma in "1,5 2 3" breaks off the first number.
    tq::test::write_file(file, "# header\n1 2 3\n4 5\n7 8 9 10\r\n  # indented\n+10\t11 12 rgb\n1,5 2 3\n13 14 15");
    TranslatorMode mode(Translator::FIRST_VERTEX);
    PointCloud cloud;
    ASSERT_TRUE(tq::io::load_xyz(file, &cloud));
    ASSERT_EQ(cloud.n_vertices(), 4u);
    EXPECT_EQ(cloud.points()[0], Vec3f(0, 0, 0));
    // The first kept point (1, 2, 3) becomes the origin, so (7, 8, 9) is stored as (6, 6, 6).
    EXPECT_EQ(cloud.points()[1], Vec3f(6, 6, 6));
    EXPECT_EQ(cloud.points()[2], Vec3f(9, 9, 9));
    EXPECT_EQ(cloud.points()[3], Vec3f(12, 12, 12));
    EXPECT_EQ(tq::test::translation_of(cloud), Vec3d(1, 2, 3));
    EXPECT_EQ(Translator::instance()->reference_point, Vec3d(1, 2, 3));
}

TEST(LoadXyz, TranslatesInDoublePrecisionByMode) {
    TempDir dir;
    const std::string file = dir.file("far.xyz");
    tq::test::write_file(file, "270000.125 5270000.25 800.5\n270001.125 5270002.25 801.5\n");
    {
        TranslatorMode mode(Translator::REFERENCE_POINT, Vec3d(270000, 5270000, 800));
        PointCloud cloud;
        ASSERT_TRUE(tq::io::load_xyz(file, &cloud));
        // The subtraction has to come before narrowing to float. Floats near 5270000 are 0.5
        // apart, so 5270002.25 narrowed first would give 2 here instead of 2.25.
        EXPECT_EQ(cloud.points()[1], Vec3f(1.125f, 2.25f, 1.5f));
        EXPECT_EQ(tq::test::translation_of(cloud), Vec3d(270000, 5270000, 800));
    }
    {
        TranslatorMode mode(Translator::OFF);
        PointCloud cloud;
        ASSERT_TRUE(tq::io::load_xyz(file, &cloud));
        // With the translator off the absolute value is narrowed directly, and y = 5270000.25 is
        // rounded to 5270000.
        EXPECT_EQ(cloud.points()[0], Vec3f(Vec3d(270000.125, 5270000.25, 800.5)));
        EXPECT_FALSE(cloud.get_model_property<Vec3d>("translation"));
    }
}

TEST(LoadXyz, FailsWithoutPointsAndKeepsTheReferencePoint) {
    TempDir dir;
    // First-vertex mode would overwrite (7, 8, 9) on success, so finding it intact shows that a
    // failed load stored nothing.
    TranslatorMode mode(Translator::FIRST_VERTEX, Vec3d(7, 8, 9));
    for (const std::string &text : {std::string(), std::string("# only\n# comments\n"), std::string("a b c\n1 2\n")}) {
        tq::test::write_file(dir.file("none.xyz"), text);
        PointCloud cloud;
        EXPECT_FALSE(tq::io::load_xyz(dir.file("none.xyz"), &cloud));
        EXPECT_EQ(cloud.vertices_size(), 0u);
        EXPECT_EQ(Translator::instance()->reference_point, Vec3d(7, 8, 9));
    }
    PointCloud cloud;
    EXPECT_FALSE(tq::io::load_xyz(dir.file("missing.xyz"), &cloud));
}

TEST(LoadXyz, ReadsLinesAcrossBlockBoundariesAndSkipsOverlongTails) {
    TempDir dir;
    const std::string file = dir.file("many.xyz");
    std::string text;
    const int count = 150000; // a few megabytes: several read blocks
    for (int i = 0; i < count; ++i)
        text += std::to_string(i) + " " + std::to_string(-i) + " 0.5\n";
    // The three numbers make this a valid point although 3 MiB of text follow them. The reader has
    // to drop that tail and still find "2 2 2" on the next line.
    text += "1 1 1 " + std::string(3u << 20, 'x') + "\n2 2 2\n";
    tq::test::write_file(file, text);
    TranslatorMode mode(Translator::OFF);
    PointCloud cloud;
    ASSERT_TRUE(tq::io::load_xyz(file, &cloud));
    ASSERT_EQ(cloud.n_vertices(), static_cast<unsigned int>(count + 2));
    // Sampling each 997th point checks 151 positions across the text. Integers of this size are
    // exact in a float, so equality is fair.
    for (int i = 0; i < count; i += 997)
        EXPECT_EQ(cloud.points()[static_cast<std::size_t>(i)],
                  Vec3f(static_cast<float>(i), static_cast<float>(-i), 0.5f));
    EXPECT_EQ(cloud.points()[count], Vec3f(1, 1, 1));
    EXPECT_EQ(cloud.points()[count + 1], Vec3f(2, 2, 2));
}

TEST(SaveXyz, WritesAbsoluteCoordinatesWithSixteenDigits) {
    TempDir dir;
    PointCloud cloud;
    cloud.add_vertex(Vec3f(0.5f, 0.25f, 1));
    cloud.add_vertex(Vec3f(0.1f, 0, -3));
    ASSERT_TRUE(tq::io::save_xyz(dir.file("plain.xyz"), &cloud));
    // 0.1f is 0.10000000149011612 as a double, and sixteen significant digits cut that to
    // 0.1000000014901161.
    EXPECT_EQ(tq::test::read_file(dir.file("plain.xyz")), "0.5 0.25 1\n0.1000000014901161 0 -3\n");
    cloud.add_model_property<Vec3d>("translation")[0] = Vec3d(100, 200, 0);
    // Vertex 1 is only marked through delete_vertex, with no clean-up call before saving, and must
    // still be left out.
    cloud.delete_vertex(PointCloud::Vertex(1));
    ASSERT_TRUE(tq::io::save_xyz(dir.file("moved.xyz"), &cloud));
    EXPECT_EQ(tq::test::read_file(dir.file("moved.xyz")), "100.5 200.25 1\n");
}

TEST(SaveXyz, EveryCoordinateReadsBackAsTheFloatItWasWrittenFrom) {
    const float max = std::numeric_limits<float>::max();
    const float values[] = {max,    -max,        0.1f, 1e-5f,       std::numeric_limits<float>::min(),
                            1e-45f, 16777215.0f, 0.3f, -2.7182817f, 123456.789f};
    const Vec3d translations[] = {Vec3d(0, 0, 0), Vec3d(1, 2, 3), Vec3d(270000.125, 5270000.25, 800.5),
                                  Vec3d(0.1, 1e-7, -1e10)};
    TempDir dir;
    for (const Vec3d &translation : translations) {
        SCOPED_TRACE(translation);
        PointCloud cloud;
        for (const float value : values)
            cloud.add_vertex(Vec3f(value, -value, value / 3));
        // A zero translation adds no property, which covers saving a cloud that has none.
        const bool translated = translation != Vec3d(0, 0, 0);
        if (translated)
            cloud.add_model_property<Vec3d>("translation")[0] = translation;
        ASSERT_TRUE(tq::io::save_xyz(dir.file("out.xyz"), &cloud));
        std::istringstream lines(tq::test::read_file(dir.file("out.xyz")));
        std::string line;
        for (const Vec3f &p : cloud.points()) {
            ASSERT_TRUE(std::getline(lines, line));
            const char *at = line.data();
            const char *const end = at + line.size();
            for (int k = 0; k < 3; ++k) {
                double read = 0;
                // from_chars skips no blanks, so the pointer must stand exactly on a number; it
                // also ignores the locale.
                const auto parsed = std::from_chars(at, end, read);
                ASSERT_EQ(parsed.ec, std::errc()) << line;
                const double expected = static_cast<double>(p[k]) + (translated ? translation[k] : 0.0);
                EXPECT_EQ(static_cast<float>(read), static_cast<float>(expected)) << line;
                EXPECT_NEAR(read, expected, std::abs(expected) * 1e-15) << line;
                // 24 characters hold a sign, 17 digits, a point, and an exponent of "e", sign and
                // three digits.
                EXPECT_LE(parsed.ptr - at, 24) << "at most 17 digits: " << line;
                // Steps over one separator, but not after the last number, where the pointer is
                // already at the end.
                at = parsed.ptr + (parsed.ptr < end ? 1 : 0);
            }
        }
    }
}

TEST(Xyz, PointAtFloatMaxSurvivesSaveAndReload) {
    TempDir dir;
    TranslatorMode mode(Translator::FIRST_VERTEX);
    PointCloud loaded;
    ASSERT_TRUE(tq::io::load_xyz(tav_test::bad_input_file("xyz_fltmax_roundtrip.xyz"), &loaded));
    ASSERT_EQ(loaded.n_vertices(), 3u);
    EXPECT_EQ(loaded.points()[1], Vec3f(std::numeric_limits<float>::max(), -1.5f, std::numeric_limits<float>::max()));
    ASSERT_TRUE(tq::io::save_xyz(dir.file("saved.xyz"), &loaded));
    PointCloud reloaded;
    ASSERT_TRUE(tq::io::load_xyz(dir.file("saved.xyz"), &reloaded));
    EXPECT_EQ(reloaded.points(), loaded.points());
    // Both loads run in first-vertex mode, so equal offsets mean the saved first point read back
    // as the same double.
    EXPECT_EQ(tq::test::translation_of(reloaded), tq::test::translation_of(loaded));
}

TEST(Xyz, IgnoresTheProcessLocale) {
    tq::test::CommaLocale comma;
    TempDir dir;
    TranslatorMode mode(Translator::OFF);
    tq::test::write_file(dir.file("in.xyz"), "4.5 1 2\n");
    PointCloud cloud;
    ASSERT_TRUE(tq::io::load_xyz(dir.file("in.xyz"), &cloud));
    // A reader that followed a decimal-comma locale would stop at the point and return 4.
    EXPECT_EQ(cloud.points()[0], Vec3f(4.5f, 1, 2));
    ASSERT_TRUE(tq::io::save_xyz(dir.file("out.xyz"), &cloud));
    EXPECT_EQ(tq::test::read_file(dir.file("out.xyz")), "4.5 1 2\n");
}

TEST(Xyz, StopsWhenCancelledWithoutTouchingCloudOrFile) {
    TempDir dir;
    tq::test::write_file(dir.file("in.xyz"), "1 2 3\n4 5 6\n");
    tq::test::write_file(dir.file("out.xyz"), "old");
    // The object is passed to neither call; being alive is what makes both of them stop.
    Canceller canceller;
    PointCloud cloud;
    EXPECT_FALSE(tq::io::load_xyz(dir.file("in.xyz"), &cloud));
    EXPECT_EQ(cloud.vertices_size(), 0u);
    // Gives the save something to write, so its failure comes from the cancellation and not from
    // an empty cloud.
    cloud.add_vertex(Vec3f(1, 2, 3));
    EXPECT_FALSE(tq::io::save_xyz(dir.file("out.xyz"), &cloud));
    EXPECT_EQ(tq::test::read_file(dir.file("out.xyz")), "old");
    // The listing also shows that no temporary output was left behind.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"in.xyz", "out.xyz"}));
}

} // namespace
