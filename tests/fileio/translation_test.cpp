#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/graph.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/poly_mesh.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/graph_io_ply.h>
#include <tavmar/fileio/las/las_reader.h>
#include <tavmar/fileio/point_cloud_io_bin.h>
#include <tavmar/fileio/point_cloud_io_bxyz.h>
#include <tavmar/fileio/point_cloud_io_las.h>
#include <tavmar/fileio/point_cloud_io_ply.h>
#include <tavmar/fileio/point_cloud_io_vg.h>
#include <tavmar/fileio/point_cloud_io_xyz.h>
#include <tavmar/fileio/poly_mesh_io_mesh.h>
#include <tavmar/fileio/poly_mesh_io_plm.h>
#include <tavmar/fileio/surface_mesh_io_geojson.h>
#include <tavmar/fileio/surface_mesh_io_obj.h>
#include <tavmar/fileio/surface_mesh_io_off.h>
#include <tavmar/fileio/surface_mesh_io_ply.h>
#include <tavmar/fileio/translator.h>

#include "point_cloud_test_support.h"

namespace {

using tq::Graph;
using tq::PointCloud;
using tq::PolyMesh;
using tq::SurfaceMesh;
using tq::Translator;
using tq::Vec3d;
using tq::Vec3f;
using tq::test::append;
using tq::test::TempDir;
using tq::test::TranslatorMode;

// A survey reference point whose northing a float rounds by 0.09 m.
const Vec3d survey_reference(481260.37, 3813011.91, 2100.13);

// Four points within 35 m of the reference, shaped as a tetrahedron (cells and faces use them in order).
std::vector<Vec3d> survey_points() {
    const Vec3d base = survey_reference + Vec3d(1.25, -2.5, 0.75);
    return {base, base + Vec3d(23.5, 0.3, -0.2), base + Vec3d(0.4, 31.7, 0.1), base + Vec3d(-0.3, 0.2, 18.6)};
}

std::vector<Vec3d> as_floats(const std::vector<Vec3d> &points) {
    std::vector<Vec3d> out;
    for (const Vec3d &p : points)
        out.emplace_back(Vec3f(p));
    return out;
}

// What a reader stored: its positions and the "translation" it recorded.
struct Loaded {
    bool ok = false;
    std::vector<Vec3f> points;
    bool translated = false;
    Vec3d translation;
};

template <class Model> Loaded loaded(bool ok, const Model &model) {
    Loaded out;
    out.ok = ok;
    out.points = model.points();
    out.translated = tq::translation_of(model, out.translation);
    return out;
}

template <class Model, bool (*load)(const std::string &, Model *)> Loaded load_into(const std::string &path) {
    Model model;
    const bool ok = load(path, &model);
    return loaded(ok, model);
}

// Writes the points as the format holds them; returns the positions the file holds.
using Writer = std::function<std::vector<Vec3d>(const std::string &, const std::vector<Vec3d> &)>;

struct Case {
    const char *name;
    const char *file;
    Writer write;
    std::function<Loaded(const std::string &)> load;
};

std::ostringstream text_stream() {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(17);
    return out;
}

void append_floats(std::string &out, const std::vector<Vec3d> &points) {
    for (const Vec3d &p : points)
        for (std::size_t k = 0; k < 3; ++k)
            append(out, static_cast<float>(p[k]));
}

// Binary PLY with float x, y, z and, after them, `elements` (declarations and their little-endian data).
Writer float_ply(const std::string &declarations, const std::string &data) {
    return [=](const std::string &path, const std::vector<Vec3d> &points) {
        std::string bytes = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(points.size()) +
                            "\nproperty float x\nproperty float y\nproperty float z\n" + declarations + "end_header\n";
        append_floats(bytes, points);
        tq::test::write_file(path, bytes + data);
        return as_floats(points);
    };
}

std::string triangles() {
    std::string data;
    for (const int corners : {0x000102, 0x000203}) {
        append(data, static_cast<unsigned char>(3));
        for (const int shift : {16, 8, 0})
            append(data, static_cast<int>((corners >> shift) & 0xff));
    }
    return data;
}

std::string edges() {
    std::string data;
    for (const int from : {0, 1, 2}) {
        append(data, from);
        append(data, from + 1);
    }
    return data;
}

// A binary file of the points as floats, after their count when `counted`, followed by the int32 counts
// of `tail`.
Writer float_block(bool counted, const std::vector<std::int32_t> &tail) {
    return [=](const std::string &path, const std::vector<Vec3d> &points) {
        std::string bytes;
        if (counted)
            append(bytes, static_cast<std::int32_t>(points.size()));
        append_floats(bytes, points);
        for (const std::int32_t count : tail)
            append(bytes, count);
        tq::test::write_file(path, bytes);
        return as_floats(points);
    };
}

// A text file: `head`, one line per point from `line`, then `tail`; the file holds the points in double.
Writer text(const std::string &head, const std::function<void(std::ostream &, const Vec3d &)> &line,
            const std::string &tail) {
    return [=](const std::string &path, const std::vector<Vec3d> &points) {
        std::ostringstream out = text_stream();
        out << head;
        for (const Vec3d &p : points)
            line(out, p);
        out << tail;
        tq::test::write_file(path, out.str());
        return points;
    };
}

// One point a line: `prefix`, x, y and z, `suffix`.
std::function<void(std::ostream &, const Vec3d &)> point_line(const std::string &prefix, const std::string &suffix) {
    return [=](std::ostream &out, const Vec3d &p) { out << prefix << p.x << ' ' << p.y << ' ' << p.z << suffix; };
}

std::vector<Vec3d> write_geojson(const std::string &path, const std::vector<Vec3d> &points) {
    std::ostringstream out = text_stream();
    out << R"({"type": "FeatureCollection", "features": [{"type": "Feature", "geometry": )"
        << R"({"type": "Polygon", "coordinates": [[)";
    for (const Vec3d &p : points)
        out << '[' << p.x << ", " << p.y << "], ";
    out << '[' << points[0].x << ", " << points[0].y << "]]]}}]}";
    tq::test::write_file(path, out.str());
    std::vector<Vec3d> held;
    for (const Vec3d &p : points)
        held.emplace_back(p.x, p.y, 0.0);
    return held;
}

// Saved through the LAS writer from floats relative to the reference; the file's positions read back raw.
std::vector<Vec3d> write_las(const std::string &path, const std::vector<Vec3d> &points) {
    PointCloud cloud;
    for (const Vec3d &p : points)
        cloud.add_vertex(Vec3f(p - survey_reference));
    tq::set_translation(cloud, survey_reference);
    std::vector<Vec3d> held;
    if (!tq::io::save_las(path, &cloud))
        return held;
    std::string error;
    const auto reader = tq::io::LASreader::open(path, error);
    while (reader && reader->read_point())
        held.emplace_back(reader->point.get_x(), reader->point.get_y(), reader->point.get_z());
    return held;
}

std::vector<Case> cases() {
    return {
        // files holding floats
        {"point-cloud PLY", "c.ply", float_ply("", ""), load_into<PointCloud, tq::io::load_ply>},
        {"mesh PLY", "m.ply", float_ply("element face 2\nproperty list uchar int vertex_indices\n", triangles()),
         load_into<SurfaceMesh, tq::io::load_ply>},
        {"graph PLY", "g.ply", float_ply("element edge 3\nproperty int vertex1\nproperty int vertex2\n", edges()),
         load_into<Graph, tq::io::load_ply>},
        {"bin", "c.bin", float_block(true, {0, 0}), load_into<PointCloud, tq::io::load_bin>},
        {"bxyz", "c.bxyz", float_block(false, {}), load_into<PointCloud, tq::io::load_bxyz>},
        {"bvg", "c.bvg", float_block(true, {0, 0, 0}), load_into<PointCloud, tq::io::PointCloudIO_vg::load_bvg>},
        // files holding doubles
        {"xyz", "c.xyz", text("", point_line("", "\n"), ""), load_into<PointCloud, tq::io::load_xyz>},
        {"vg", "c.vg", text("num_points: 4\n", point_line("", "\n"), "num_colors: 0\nnum_normals: 0\nnum_groups: 0\n"),
         load_into<PointCloud, tq::io::PointCloudIO_vg::load_vg>},
        {"LAS", "c.las", write_las, load_into<PointCloud, tq::io::load_las>},
        {"OFF", "m.off", text("OFF\n4 2 0\n", point_line("", "\n"), "3 0 1 2\n3 0 2 3\n"),
         load_into<SurfaceMesh, tq::io::load_off>},
        {"OBJ", "m.obj", text("", point_line("v ", "\n"), "f 1 2 3\nf 1 3 4\n"),
         load_into<SurfaceMesh, tq::io::load_obj>},
        {"GeoJSON", "m.geojson", write_geojson, load_into<SurfaceMesh, tq::io::load_geojson>},
        {"keyword mesh", "p.mesh",
         text("MeshVersionFormatted 1\nDimension 3\nVertices\n4\n", point_line("", " 1\n"),
              "Tetrahedra\n1\n4 1 2 3 0\n"),
         load_into<PolyMesh, tq::io::load_mesh>},
        {"plm", "p.plm",
         text("#vertices 4\n#cells    1\n", point_line("", " \n"), "4\n3 1 2 3 \n3 0 3 2 \n3 3 0 1 \n3 2 1 0 \n"),
         load_into<PolyMesh, tq::io::load_plm>},
    };
}

// Writes the survey points in the case's format and loads the file; `held` gets the positions the file
// holds. Fails unless all four points load with a "translation".
::testing::AssertionResult write_and_load(const Case &c, const TempDir &dir, std::vector<Vec3d> &held, Loaded &model) {
    const std::string path = dir.file(c.file);
    held = c.write(path, survey_points());
    if (held.size() != 4)
        return ::testing::AssertionFailure() << "the file holds " << held.size() << " points";
    model = c.load(path);
    if (!model.ok || !model.translated)
        return ::testing::AssertionFailure() << "not loaded, or loaded without \"translation\"";
    if (model.points.size() != held.size())
        return ::testing::AssertionFailure() << model.points.size() << " points loaded";
    return ::testing::AssertionSuccess();
}

// In REFERENCE_POINT mode every reader stores p - r rounded once to float, r being the translator's
// reference point in double: stored + "translation" is the file's value to within one float ulp of
// p - r (|p - r| * 2^-23 per axis: at most 3.5e-6 m here, 2.5e-4 m for the GeoJSON z, which the file holds
// as 0). Rounding r to float first puts them off by up to 0.09 m in y.
TEST(ReferencePointTranslation, StoredPlusTranslationIsTheFileValue) {
    const TranslatorMode mode(Translator::REFERENCE_POINT, survey_reference);
    TempDir dir;
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<Vec3d> held;
        Loaded model;
        ASSERT_TRUE(write_and_load(c, dir, held, model));
        EXPECT_EQ(model.translation, survey_reference);
        EXPECT_EQ(Translator::instance()->reference_point, survey_reference);
        double largest_error = 0;
        std::size_t beyond_tolerance = 0;
        for (std::size_t i = 0; i < held.size(); ++i) {
            for (std::size_t k = 0; k < 3; ++k) {
                const double error =
                    std::abs(static_cast<double>(model.points[i][k]) + model.translation[k] - held[i][k]);
                const double tolerance = std::abs(held[i][k] - survey_reference[k]) * 0x1p-23;
                largest_error = std::max(largest_error, error);
                beyond_tolerance += error > tolerance ? 1 : 0;
            }
        }
        EXPECT_EQ(beyond_tolerance, 0u) << "coordinates off by up to " << largest_error << " m";
    }
}

// In FIRST_VERTEX mode the file's first point is the reference: every reader stores p - p0 rounded once
// to float, which for files of floats is their difference taken in float.
TEST(FirstVertexTranslation, StoresEachPointLessTheFirstRoundedOnce) {
    const TranslatorMode mode(Translator::FIRST_VERTEX, Vec3d(7, 8, 9));
    TempDir dir;
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<Vec3d> held;
        Loaded model;
        ASSERT_TRUE(write_and_load(c, dir, held, model));
        EXPECT_EQ(model.translation, held[0]);
        EXPECT_EQ(Translator::instance()->reference_point, held[0]);
        for (std::size_t i = 0; i < held.size(); ++i)
            EXPECT_EQ(model.points[i], Vec3f(held[i] - held[0])) << "point " << i;
    }
}

} // namespace
