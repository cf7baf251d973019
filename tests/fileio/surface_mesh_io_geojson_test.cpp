/*
 * Checks how GeoJSON text becomes a polygon mesh: which geometries turn into faces, how corners
 * are cleaned and translated, and which documents are refused. Small builders compose a document
 * as a string, and a shared helper writes it to a temporary file, runs the reader on a fresh mesh
 * and returns the result with what was printed. The tests then compare exact points, counts and
 * messages. The translator is process-wide state that changes the stored points, so a test that
 * depends on it sets its mode before loading.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/surface_mesh_io_geojson.h>
#include <tavmar/fileio/surface_mesh_io_geojson_polygon.h>

#include "mesh_io_test_support.h"

namespace {

using tq::SurfaceMesh;
using tq::Translator;
using tq::Vec3d;
using tq::Vec3f;
using tq::test::MeshLogCapture;
using tq::test::ScopedTranslator;
using tq::test::TempDir;

// The coordinates are pasted in as raw JSON, unquoted and unchecked, so a caller can pass strings,
// huge numbers or bare brackets to provoke the reader.
std::string feature(const std::string &geometry_type, const std::string &coordinates) {
    return R"({"type": "Feature", "properties": {"name": "plot"}, "geometry": {"type": ")" + geometry_type +
           R"(", "coordinates": )" + coordinates + "}}";
}

// The separator goes before each feature but the first, so an empty list still gives valid JSON
// with "features": [].
std::string collection(const std::vector<std::string> &features) {
    std::string text = R"({"type": "FeatureCollection", "features": [)";
    for (std::size_t i = 0; i < features.size(); ++i)
        text += (i ? ", " : "") + features[i];
    return text + "]}";
}

// One closed ring: five positions whose last repeats the first, giving a face of four corners.
const std::string square = "[[[0, 0], [10, 0], [10, 10], [0, 10], [0, 0]]]";

struct Loaded {
    bool result;
    std::unique_ptr<SurfaceMesh> mesh;
    std::string output; // standard output while reading
};

// The mesh is allocated before reading and returned even on failure, so callers can check that it
// stayed empty. Each call overwrites the same file in `dir`. Standard output is captured around
// the reader alone, and the capture has to end before returning because googletest allows only one
// at a time.
Loaded load(const TempDir &dir, const std::string &text) {
    const std::string file = dir.file("polygons.geojson");
    tq::test::write_file(file, text);
    Loaded loaded{false, std::make_unique<SurfaceMesh>(), ""};
    ::testing::internal::CaptureStdout();
    loaded.result = tq::io::load_geojson(file, loaded.mesh.get());
    loaded.output = ::testing::internal::GetCapturedStdout();
    return loaded;
}

// The third position lies 1e-6 from the second, inside the 1e-5 tolerance, so it is dropped and
// reported. The closing (0, 0) goes too, which leaves three corners.
TEST(GeoJson, DropsRepeatedAndClosingPositions) {
    ScopedTranslator translator(Translator::OFF);
    TempDir dir;
    const Loaded loaded =
        load(dir, collection({feature("Polygon", "[[[0, 0], [10, 0], [10.000001, 0], [10, 10], [0, 0]]]")}));
    ASSERT_TRUE(loaded.result);
    EXPECT_EQ(loaded.mesh->n_faces(), 1u);
    EXPECT_EQ(loaded.mesh->points(), (std::vector<Vec3f>{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
    // The log may share standard output.
    const std::size_t at = loaded.output.find("Duplicated points: ");
    ASSERT_NE(at, std::string::npos);
    // Comparing through to the end of the output also proves that dropping the closing position
    // prints no report.
    EXPECT_EQ(loaded.output.substr(at), "Duplicated points: (10, 0)\n");
}

// Through the library's exported symbol: every number of the nested arrays in document order, z
// dropped, repeats within 1e-5 dropped and reported, the whole list (what it held before included)
// rewritten as pairs.
TEST(GeoJson, ExtractPolygonFlattensNestedCoordinates) {
    // The closing (0, 0) of the first case survives here: only neighbouring repeats are merged,
    // and the ring is opened elsewhere in the reader.
    const struct {
        const char *name;
        const char *coordinates;
        std::vector<double> before;
        std::vector<double> after;
        const char *reported;
    } cases[] = {
        {"ring with a repeat", "[[[0, 0], [10, 0], [10, 0], [10, 10], [0, 0]]]", {}, {0, 0, 10, 0, 10, 10, 0, 0},
         "Duplicated points: (10, 0)\n"},
        {"positions with z", "[[[1.5, 2, 7], [3, 4.25, 8]]]", {}, {1.5, 2, 3, 4.25}, ""},
        {"other values skipped", R"([[["a", null], [1, 2], [true, [3, 4]]]])", {}, {1, 2, 3, 4}, ""},
        {"earlier contents rewritten", "[[2, 2]]", {1, 1, 1.000001, 1}, {1, 1, 2, 2}, "Duplicated points: (1, 1)\n"},
    };
    for (const auto &c : cases) {
        const nlohmann::json document = nlohmann::json::parse(std::string(R"({"coordinates": )") + c.coordinates + "}");
        std::vector<double> coordinates = c.before;
        ::testing::internal::CaptureStdout();
        tq::io::internal::extract_polygon(document.find("coordinates"), coordinates);
        const std::string output = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(coordinates, c.after) << c.name;
        const std::size_t at = output.find("Duplicated points: ");
        // Output without the marker counts as an empty report, so the cases expecting "" fail if
        // anything is reported.
        EXPECT_EQ(at == std::string::npos ? std::string() : output.substr(at), c.reported) << c.name;
    }
}

// Of the eight features only the first two give faces. The others are a line, a point, a feature
// without its "type", a geometry whose type is a number, coordinates that are an object, and a
// bare 42; none of them makes the load fail.
TEST(GeoJson, ReadsPolygonsAndSkipsOtherGeometries) {
    ScopedTranslator translator(Translator::OFF);
    TempDir dir;
    MeshLogCapture log;
    const Loaded loaded =
        load(dir, collection({feature("Polygon", square),
                              // The neighbour shares an edge; integer and 3D positions read alike.
                              feature("MultiPolygon", "[[[[10, 0, 5], [20.0, 0, 5], [20, 10], [10, 10], [10, 0, 5]]]]"),
                              feature("LineString", "[[0, 0], [5, 5], [9, 1]]"), feature("Point", "[1, 2]"),
                              R"({"geometry": {"type": "Polygon", "coordinates": )" + square + "}}",
                              R"({"type": "Feature", "geometry": {"type": 7, "coordinates": )" + square + "}}",
                              R"({"type": "Feature", "geometry": {"type": "Polygon", "coordinates": {}}})", "42"}));
    ASSERT_TRUE(loaded.result);
    EXPECT_EQ(loaded.mesh->n_faces(), 2u);
    // Two rings of four corners give 8 vertices, although (10, 0) and (10, 10) occur in both.
    EXPECT_EQ(loaded.mesh->n_vertices(), 8u) << "faces share no vertices";
    for (const Vec3f &p : loaded.mesh->points())
        EXPECT_EQ(p.z, 0.0f);
    // The square fills vertices 0 to 3, so the neighbour starts at index 4.
    EXPECT_EQ(loaded.mesh->points()[4], Vec3f(10, 0, 0));
    EXPECT_EQ(loaded.mesh->points()[5], Vec3f(20, 0, 0));
    EXPECT_TRUE(log.contains(el::Level::Warning, "Note: only polygons are extracted"));
    EXPECT_FALSE(loaded.mesh->get_model_property<Vec3d>("translation"));
}

TEST(GeoJson, TranslatesToTheFirstCorner) {
    TempDir dir;
    const std::string rd = "[[[155000, 463000], [155010.5, 463000], [155010.5, 463010.25], [155000, 463000]]]";
    {
        ScopedTranslator translator(Translator::FIRST_VERTEX);
        MeshLogCapture log;
        const Loaded loaded = load(dir, collection({feature("Polygon", rd)}));
        ASSERT_TRUE(loaded.result);
        // The offsets, such as 463010.25 - 463000 = 10.25, are exact in float, so the points can
        // be compared for equality.
        EXPECT_EQ(loaded.mesh->points(), (std::vector<Vec3f>{{0, 0, 0}, {10.5f, 0, 0}, {10.5f, 10.25f, 0}}));
        const auto translation = loaded.mesh->get_model_property<Vec3d>("translation");
        ASSERT_TRUE(translation);
        EXPECT_EQ(translation[0], Vec3d(155000, 463000, 0));
        // In this mode the reader also stores the chosen point in the shared translator.
        EXPECT_EQ(Translator::instance()->reference_point, Vec3d(155000, 463000, 0));
        EXPECT_TRUE(log.contains(el::Level::Info, "Model translated w.r.t. the first vertex (155000 463000 0)"));
    }
    ScopedTranslator translator(Translator::REFERENCE_POINT, Vec3d(155010, 463010, 0));
    const Loaded loaded = load(dir, collection({feature("Polygon", rd)}));
    ASSERT_TRUE(loaded.result);
    // The first corner is now taken relative to the given point: 155000 - 155010 = -10, and the
    // same in y.
    EXPECT_EQ(loaded.mesh->points()[0], Vec3f(-10, -10, 0));
    EXPECT_EQ(loaded.mesh->get_model_property<Vec3d>("translation")[0], Vec3d(155010, 463010, 0));
}

struct BadCase {
    // Becomes the test's name suffix, so it must be unique and hold only letters, digits or
    // underscores.
    std::string name;
    std::string text;
    std::string message; // logged, empty for a silent failure
};

class GeoJsonRejects : public ::testing::TestWithParam<BadCase> {};

TEST_P(GeoJsonRejects, FailsWithEmptyMesh) {
    ScopedTranslator translator(Translator::OFF);
    TempDir dir;
    MeshLogCapture log;
    const Loaded loaded = load(dir, GetParam().text);
    EXPECT_FALSE(loaded.result);
    EXPECT_EQ(loaded.mesh->n_vertices(), 0u);
    EXPECT_EQ(loaded.mesh->n_faces(), 0u);
    if (!GetParam().message.empty()) {
        EXPECT_TRUE(log.contains(GetParam().message)) << GetParam().message;
    }
}

// Built from `square` during static initialisation, which runs top to bottom within a file, so it
// must stay below it.
const std::string good = collection({feature("Polygon", square)});

// nested(2) gives "[[]]". The depth must not be negative, since the cast would turn it into a huge
// length.
std::string nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

// MissingComma cuts out index 40, the colon after "features". 1e400 overflows a double and fails
// in parsing, while 1e39 parses but exceeds float, so it is caught later, at the vertex with
// zero-based index 2. Brackets inside a string are not nesting, so that case expects no message
// and fails because "features" is not an array. In TwoCornerRing the last position is dropped as
// the closing one though it differs from the first, leaving 2 corners. Strings yield no numbers,
// hence 0 vertices.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeoJsonRejects,
    ::testing::Values(
        BadCase{"Empty", "", "not a valid JSON document"},
        BadCase{"Truncated", good.substr(0, good.size() / 2), "not a valid JSON document"},
        BadCase{"MissingComma", good.substr(0, 40) + good.substr(41), "not a valid JSON document"},
        BadCase{"Comment", "// polygons\n" + good, "not a valid JSON document"},
        BadCase{"NumberOverflow", collection({feature("Polygon", "[[[1e400, 0], [1, 0], [1, 1], [1e400, 0]]]")}),
                "not a valid JSON document"},
        BadCase{"CornerBeyondFloat", collection({feature("Polygon", "[[[0, 0], [1, 0], [1e39, 1], [0, 1], [0, 0]]]")}),
                "vertex 2 (1e+39 1 0) is not finite or beyond float range"},
        BadCase{"DeepNesting", collection({feature("Polygon", nested(100000))}), "nested deeper than 256 levels"},
        BadCase{"DeepNestingInString", R"({"features": ")" + std::string(1000, '[') + R"("})", ""},
        BadCase{"TopLevelArray", "[" + good + "]", ""}, BadCase{"NoFeatures", R"({"type": "FeatureCollection"})", ""},
        BadCase{"FeaturesNotArray", R"({"features": {"a": 1}})", ""},
        BadCase{"NoFeaturesAtAll", collection({}), "No valid faces found in the file: "},
        BadCase{"TwoCornerRing", collection({feature("Polygon", "[[[0, 0], [1, 0], [1, 1]]]")}), "Face has 2 vertices"},
        BadCase{"StringCoordinates", collection({feature("Polygon", R"([[["0", "0"], ["1", "0"], ["1", "1"]]])")}),
                "Face has 0 vertices"}),
    [](const ::testing::TestParamInfo<BadCase> &info) { return info.param.name; });

TEST(GeoJson, IgnoresTextAfterTheDocumentAndReportsMissingFiles) {
    ScopedTranslator translator(Translator::OFF);
    TempDir dir;
    EXPECT_TRUE(load(dir, good + "\n trailing words").result);

    MeshLogCapture log;
    SurfaceMesh mesh;
    EXPECT_FALSE(tq::io::load_geojson(dir.file("missing.geojson"), &mesh));
    EXPECT_TRUE(log.contains(el::Level::Error, "File does not exist: " + dir.file("missing.geojson")));
    // The first load in this test left polygons.geojson in place, so the null mesh is the only
    // reason to fail here.
    EXPECT_FALSE(tq::io::load_geojson(dir.file("polygons.geojson"), nullptr));
    EXPECT_TRUE(log.contains(el::Level::Error, "Null mesh pointer"));
}

} // namespace
