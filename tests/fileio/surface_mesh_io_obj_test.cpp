/*
 * Tests OBJ reading and writing at two levels. The ObjParser tests look at the raw arrays filled
 * by fast_obj_read, where entry 0 of the positions, texture coordinates and normals is a filler
 * and indices count from 1. The ObjReader tests go through load_obj into a SurfaceMesh, whose
 * indices count from 0, and also search the log, where refused faces and files are reported. The
 * ObjWriter tests compare the text that save_obj writes.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/obj_parser.h>
#include <tavmar/fileio/surface_mesh_io_obj.h>

#include "surface_mesh_io_test_support.h"

namespace {

using tq::SurfaceMesh;
using tq::Translator;
using tq::Vec2f;
using tq::Vec3d;
using tq::Vec3f;
using tq::test::LogCapture;
using tq::test::TempDir;
using tq::test::TranslatorMode;

// Frees the parser's result when a test ends, also when a failed ASSERT returns early. The pointer
// is null when the file could not be read.
struct Record {
    explicit Record(const std::string &path) : mesh(fast_obj_read(path.c_str())) {}
    ~Record() {
        if (mesh)
            fast_obj_destroy(mesh);
    }
    fast_obj_mesh *mesh;
};

TEST(ObjParser, ReadsIndicesInEveryForm) {
    TempDir dir;
    // The fourth v line comes after the faces, so negative indices count back from three
    // positions. It also ends without a line break, and its numbers must still be read.
    tq::test::write_file(dir.file("a.obj"), "v 1 2 3\r\nv 4 5 6\nv 7 8 9\nvt 0.5 0.25\nvn 0 0 1\nvn 0 1 0\nvn 1 0 0\n"
                                            "f -3 -2 -1\nf 1/1/3 2//3 3/1 # comment\ng \tbody\nf 3 2 1\nf 1 2 -4\n"
                                            "v 1e19 -2.5E-1 +.5");
    Record r(dir.file("a.obj"));
    ASSERT_TRUE(r.mesh);
    fast_obj_mesh &m = *r.mesh;
    // One more than the file holds, for the filler at entry 0: four v lines give 5, three vn lines
    // give 4.
    EXPECT_EQ(m.position_count, 5u);
    EXPECT_EQ(m.texcoord_count, 2u);
    EXPECT_EQ(m.normal_count, 4u);
    EXPECT_EQ(m.positions[3 * 4], 1e19);
    EXPECT_EQ(m.positions[3 * 4 + 1], -0.25);
    EXPECT_EQ(m.positions[3 * 4 + 2], 0.5);
    ASSERT_EQ(m.face_count, 4u);
    // One row per corner: position, texture, normal, with 0 where the file names none. With three
    // positions read, -3 gives 1 and -1 gives 3. In the last face -4 would land on 0, which
    // already stands for an index not given, so 0xFFFFFFFF is stored instead.
    const unsigned int expected[12][3] = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1, 1, 3}, {2, 0, 3}, {3, 1, 0},
                                          {3, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0xFFFFFFFFu, 0, 0}};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(m.indices[i].p, expected[i][0]) << i;
        EXPECT_EQ(m.indices[i].t, expected[i][1]) << i;
        EXPECT_EQ(m.indices[i].n, expected[i][2]) << i;
    }
    // The two faces before the g line form an unnamed group, so body starts at face 2 and at index
    // 2 * 3 = 6.
    ASSERT_EQ(m.group_count, 2u);
    EXPECT_EQ(m.groups[0].name, nullptr);
    EXPECT_EQ(m.groups[0].face_count, 2u);
    EXPECT_STREQ(m.groups[1].name, "body");
    EXPECT_EQ(m.groups[1].face_offset, 2u);
    EXPECT_EQ(m.groups[1].index_offset, 6u);
    EXPECT_EQ(m.message, nullptr);
}

TEST(ObjParser, CountsNumbersWithoutDigits) {
    TempDir dir;
    // A word without digits also costs the rest of its line: after nan, the 1 is not reached and
    // reads as 0, which positions[4] shows. Each line therefore counts three, and the message says
    // 6.
    tq::test::write_file(dir.file("n.obj"), "v nan 1 2\nv inf -inf 3\n");
    Record r(dir.file("n.obj"));
    ASSERT_TRUE(r.mesh);
    EXPECT_EQ(r.mesh->positions[3], 0.0);
    EXPECT_EQ(r.mesh->positions[4], 0.0);
    ASSERT_NE(r.mesh->message, nullptr);
    EXPECT_STREQ(r.mesh->message, "file contains 6 NaN coordinates (changed to zeros)");
    EXPECT_EQ(r.mesh->unreadable_position, 1u);

    tq::test::write_file(dir.file("c.obj"), "# only a comment\n");
    Record clean(dir.file("c.obj"));
    ASSERT_TRUE(clean.mesh);
    EXPECT_EQ(clean.mesh->message, nullptr);
    EXPECT_EQ(clean.mesh->unreadable_position, 0u);
    EXPECT_EQ(clean.mesh->position_count, 1u);
    EXPECT_EQ(clean.mesh->group_count, 0u);
    EXPECT_EQ(fast_obj_read(dir.file("none.obj").c_str()), nullptr);
}

TEST(ObjParser, ReadsMaterials) {
    TempDir dir;
    // Tr is the opposite of d: Tr 0.25 gives d = 1 - 0.25 = 0.75. Where a material has both, as
    // glass does, d wins over the later Tr 0.9. A texture name may hold spaces, while the map_bump
    // line with its -bm option leaves no name.
    tq::test::write_file(dir.file("m.mtl"), "newmtl red\nKd 1 0 0\nTr 0.25\nmap_Kd red skin.png\nmap_bump -bm 2 b.png\n"
                                            "newmtl glass\nd 0.5\nTr 0.9\nillum 7\n");
    tq::test::write_file(dir.file("m.obj"), "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nusemtl glass\n"
                                            "f 1 2 3\nusemtl blue\nf 1 2 3\n");
    Record r(dir.file("m.obj"));
    ASSERT_TRUE(r.mesh);
    ASSERT_EQ(r.mesh->material_count, 3u);
    const fast_obj_material &red = r.mesh->materials[0];
    EXPECT_STREQ(red.name, "red");
    EXPECT_EQ(red.Kd[0], 1.0);
    EXPECT_EQ(red.Kd[1], 0.0);
    EXPECT_EQ(red.d, 0.75);
    EXPECT_STREQ(red.map_Kd.name, "red skin.png");
    EXPECT_EQ(std::string(red.map_Kd.path), dir.path() + "/red skin.png");
    EXPECT_EQ(red.map_bump.name, nullptr);
    EXPECT_EQ(r.mesh->materials[1].d, 0.5);
    EXPECT_EQ(r.mesh->materials[1].illum, 7);
    // The library has no blue, so it is added after the two known materials with colour 1, and the
    // face still has an index to refer to.
    EXPECT_STREQ(r.mesh->materials[2].name, "blue");
    EXPECT_EQ(r.mesh->materials[2].Kd[2], 1.0);
    EXPECT_EQ(r.mesh->face_materials[0], 0u);
    EXPECT_EQ(r.mesh->face_materials[1], 1u);
    EXPECT_EQ(r.mesh->face_materials[2], 2u);
}

// A material library that names a folder is skipped; the mesh still loads.
TEST(ObjParser, SkipsAMaterialLibraryThatIsAFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("lib"));
    tq::test::write_file(dir.file("f.obj"), "mtllib lib\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    Record r(dir.file("f.obj"));
    ASSERT_TRUE(r.mesh);
    EXPECT_EQ(r.mesh->position_count, 4u);
    EXPECT_EQ(r.mesh->face_count, 1u);
    EXPECT_EQ(r.mesh->material_count, 0u);
}

TEST(ObjReader, ReadsLinesLongerThanItsBuffer) {
    TempDir dir;
    // A comment line of 200000 characters between the vertices and the faces.
    const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n# " + std::string(200000, 'x') +
                             "\nf 1 2 3\nf 2 4 3 " + std::string(100000, ' ') + "\n";
    // The comment must be dropped as one line, however long, and the spaces after the last corner
    // must not cost the second face.
    tq::test::write_file(dir.file("long.obj"), text);
    TranslatorMode mode(Translator::OFF);
    SurfaceMesh mesh;
    ASSERT_TRUE(tq::io::load_obj(dir.file("long.obj"), &mesh));
    EXPECT_EQ(mesh.n_faces(), 2u);
}

// One or two face statements, read against nine vertices. The expected corners count from 0, and
// an empty error means that the log is not checked.
struct FaceCase {
    const char *name;
    const char *faces;
    unsigned int face_count;
    std::vector<int> first_face; // corner vertices from the face's first corner
    const char *error;
};

// Runs each case through load_obj and compares faces and log. A repeated corner is dropped after
// its first occurrence, and fewer than three left means no face: 1 2 1 keeps two and is ignored.
// The corners stop at the first word that is no index, so the 7 after x does not count.
TEST(ObjReader, ChecksFaceCorners) {
    const FaceCase cases[] = {
        {"repeat removed",
         "f 1 2 2 3\n",
         1,
         {0, 1, 2},
         "Face has duplicated vertices [v0, v1, v1, v2] (duplication removed). "},
        {"repeat leaves two", "f 1 2 1\n", 0, {}, "Face has duplicated vertices [v0, v1, v0] (face ignored). "},
        {"first occurrences in file order", "f 5 2 9 9\n", 1, {4, 1, 8}, "(duplication removed)"},
        {"two corners", "f 1 2\nf 3 4\n", 0, {}, "Face has less than 3 vertices [v0, v1] (face ignored). "},
        {"position beyond the file", "f 1 2 99\nf 1 2 3\n", 1, {0, 1, 2}, "Face refers to position 99 of 9"},
        {"negative index before the first", "f 1 2 -20\n", 0, {}, "Face refers to position"},
        {"text after the corners", "f 1 2 3 x 7\n", 1, {0, 1, 2}, ""},
    };
    TempDir dir;
    TranslatorMode mode(Translator::OFF);
    std::string vertices;
    // The points (i, i * i) lie on a parabola, where no three are in line, so three different
    // corners make a proper triangle.
    for (int i = 0; i < 9; ++i)
        vertices += "v " + std::to_string(i) + " " + std::to_string(i * i) + " 0\n";
    for (const FaceCase &c : cases) {
        tq::test::write_file(dir.file("f.obj"), vertices + c.faces);
        SurfaceMesh mesh;
        LogCapture log;
        // One face left is enough for success: the refused face with index 99 does not fail the
        // file, as its second face is good.
        EXPECT_EQ(tq::io::load_obj(dir.file("f.obj"), &mesh), c.face_count > 0) << c.name;
        EXPECT_EQ(mesh.n_faces(), c.face_count) << c.name;
        if (c.error[0] != '\0') {
            EXPECT_TRUE(log.contains(el::Level::Error, c.error)) << c.name;
        }
        if (c.face_count == 0)
            continue;
        // vertex positions tell the file's indices: x is the index
        std::vector<int> corners;
        const SurfaceMesh::Face f(0);
        SurfaceMesh::Halfedge h = mesh.face_halfedge(f);
        // The face may start at another corner than the file's, so the walk first turns to the
        // expected one and then compares in order; orientation still counts. The loop ends only
        // there, so first_face[0] must be a vertex of the face.
        while (static_cast<int>(mesh.position(mesh.target(h))[0]) != c.first_face[0])
            h = mesh.next(h);
        for (std::size_t k = 0; k < c.first_face.size(); ++k, h = mesh.next(h))
            corners.push_back(static_cast<int>(mesh.position(mesh.target(h))[0]));
        EXPECT_EQ(corners, c.first_face) << c.name;
    }
}

// A position that is not a number, not finite or beyond float range as stored fails the load with the
// vertex named; a missing last number still reads as 0.
TEST(ObjReader, RefusesPositionsThatCannotBeStored) {
    // The largest float is about 3.4e38. 1e39 is beyond it as it stands, whereas -3e38 fits until
    // the reference point is taken off: -3e38 - 1e38 = -4e38. The message shows the coordinates
    // before that shift. 1e400 is too large even for a double and is reported like nan.
    const struct {
        const char *name;
        const char *second;
        Translator::Mode mode;
        const char *error; // empty: the file loads
    } cases[] = {
        {"beyond float range", "v 1e39 0 0\n", Translator::OFF,
         "vertex 1 (1e+39 0 0) is not finite or beyond float range"},
        {"beyond float range less the translation", "v -3e38 0 0\n", Translator::REFERENCE_POINT,
         "vertex 1 (-3e+38 0 0) is not finite or beyond float range"},
        {"not a number", "v 1 nan 0\n", Translator::FIRST_VERTEX, "vertex 1 has a coordinate that is not a number"},
        {"beyond double range", "v 1 0 1e400\n", Translator::OFF, "vertex 1 has a coordinate that is not a number"},
        {"missing last number", "v 1 0\n", Translator::OFF, ""},
    };
    TempDir dir;
    for (const auto &c : cases) {
        tq::test::write_file(dir.file("p.obj"), std::string("v 0 0 0\n") + c.second + "v 0 1 0\nf 1 2 3\n");
        TranslatorMode mode(c.mode, Vec3d(1e38, 0, 0));
        SurfaceMesh mesh;
        LogCapture log;
        EXPECT_EQ(tq::io::load_obj(dir.file("p.obj"), &mesh), c.error[0] == '\0') << c.name;
        if (c.error[0] != '\0') {
            EXPECT_EQ(mesh.n_vertices(), 0u) << c.name;
            EXPECT_TRUE(log.contains(el::Level::Error, "load_obj: " + dir.file("p.obj") + ": " + c.error)) << c.name;
        }
    }
}

TEST(ObjReader, ReadsTextureCoordinatesColoursAndTranslation) {
    TempDir dir;
    tq::test::write_file(dir.file("c.mtl"), "newmtl red\nKd 1 0 0\nmap_Ka amb.png\n");
    // Near 463000 a float moves in steps of 1/32, so survey coordinates lose decimals unless an
    // offset is taken off first. The third face runs from 3 to 2 as the second does, which one
    // halfedge cannot serve twice, and is still expected as a face of its own.
    tq::test::write_file(dir.file("c.obj"), "mtllib c.mtl\nv 155000 463000 12\nv 155001 463000 12\nv 155000 463001 12\n"
                                            "v 155001 463001 12\nvt 0.1 0.2\nvt 0.3 0.4\nvt 0.5 0.6\n"
                                            "f 1/1 2/2 3/3\nusemtl red\nf 2/1 4 3\nusemtl nothing\nf 1 3 2\n");
    TranslatorMode mode(Translator::FIRST_VERTEX);
    SurfaceMesh mesh;
    LogCapture log;
    ASSERT_TRUE(tq::io::load_obj(dir.file("c.obj"), &mesh));
    EXPECT_TRUE(log.contains(el::Level::Warning, "ambient texture ignored: amb.png"));
    EXPECT_EQ(tq::test::translation_of_mesh(mesh), Vec3d(155000, 463000, 12));
    EXPECT_EQ(mesh.position(SurfaceMesh::Vertex(0)), Vec3f(0, 0, 0));
    const auto texcoord = mesh.get_halfedge_property<Vec2f>("h:texcoord");
    const auto color = mesh.get_face_property<Vec3f>("f:color");
    ASSERT_TRUE(texcoord);
    ASSERT_TRUE(color);
    for (const SurfaceMesh::Halfedge h : mesh.halfedges(SurfaceMesh::Face(0))) {
        const int v = mesh.target(h).idx();
        EXPECT_EQ(texcoord[h], Vec2f(0.1f + 0.2f * static_cast<float>(v), 0.2f + 0.2f * static_cast<float>(v)));
    }
    for (const SurfaceMesh::Halfedge h : mesh.halfedges(SurfaceMesh::Face(1)))
        EXPECT_EQ(texcoord[h], Vec2f(0, 0)); // texture indices for some corners only
    ASSERT_EQ(mesh.n_faces(), 3u);
    EXPECT_EQ(color[SurfaceMesh::Face(0)], Vec3f(1, 0, 0)); // before any usemtl: the first material
    EXPECT_EQ(color[SurfaceMesh::Face(1)], Vec3f(1, 0, 0));
    EXPECT_EQ(color[SurfaceMesh::Face(2)], Vec3f(1, 1, 1)); // a material no file defines
}

TEST(ObjWriter, NamesNormalsOnlyWithTheirLines) {
    TempDir dir;
    SurfaceMesh mesh;
    const SurfaceMesh::Vertex a = mesh.add_vertex(Vec3f(0, 0, 0));
    const SurfaceMesh::Vertex b = mesh.add_vertex(Vec3f(1, 0, 0));
    const SurfaceMesh::Vertex c = mesh.add_vertex(Vec3f(0, 1, 0));
    mesh.add_triangle(a, b, c);
    ASSERT_TRUE(tq::io::save_obj(dir.file("plain.obj"), &mesh));
    EXPECT_EQ(tq::test::read_file(dir.file("plain.obj")), "# OBJ exported.\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 \n");

    mesh.add_vertex_property<Vec3f>("v:normal", Vec3f(0, 0, 1));
    ASSERT_TRUE(tq::io::save_obj(dir.file("normals.obj"), &mesh));
    EXPECT_EQ(tq::test::read_file(dir.file("normals.obj")),
              "# OBJ exported.\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nf 1//1 2//2 3//3 \n");

    auto texcoord = mesh.add_halfedge_property<Vec2f>("h:texcoord", Vec2f(0.5f, 0.25f));
    // ASSERT_TRUE returns without a value, which a lambda that returns a string does not allow,
    // hence EXPECT_TRUE.
    const std::string with_uv = [&] {
        EXPECT_TRUE(tq::io::save_obj(dir.file("uv.obj"), &mesh));
        return tq::test::read_file(dir.file("uv.obj"));
    }();
    const SurfaceMesh::Halfedge h = mesh.face_halfedge(SurfaceMesh::Face(0));
    // Texture coordinates are numbered by halfedge and not by vertex, so the middle number is the
    // halfedge index plus one; vertex and normal share theirs.
    const std::string corner = std::to_string(mesh.target(h).idx() + 1) + "/" + std::to_string(h.idx() + 1) + "/" +
                               std::to_string(mesh.target(h).idx() + 1) + " ";
    EXPECT_NE(with_uv.find("\nf " + corner), std::string::npos) << with_uv;
    EXPECT_NE(with_uv.find("vt 0.5 0.25\n"), std::string::npos);
    (void)texcoord;
}

TEST(ObjWriter, WritesAbsoluteSurveyCoordinatesWithTheirDecimals) {
    TempDir dir;
    SurfaceMesh mesh;
    const SurfaceMesh::Vertex a = mesh.add_vertex(Vec3f(0, 0, 0));
    const SurfaceMesh::Vertex b = mesh.add_vertex(Vec3f(1.25f, 0, 0));
    const SurfaceMesh::Vertex c = mesh.add_vertex(Vec3f(0, 1.5f, 0));
    mesh.add_triangle(a, b, c);
    // The translation is added back on writing: 155000.125 + 1.25 = 155001.375, which takes nine
    // digits, more than the six a stream prints by default.
    mesh.add_model_property<Vec3d>("translation", Vec3d(0, 0, 0))[0] = Vec3d(155000.125, 463000.5, 12.25);
    ASSERT_TRUE(tq::io::save_obj(dir.file("abs.obj"), &mesh));
    const std::string text = tq::test::read_file(dir.file("abs.obj"));
    EXPECT_NE(text.find("v 155001.375 463000.5 12.25\n"), std::string::npos) << text;

    // A mesh without vertices is no error for OBJ; the file then holds the comment line alone.
    SurfaceMesh empty;
    ASSERT_TRUE(tq::io::save_obj(dir.file("empty.obj"), &empty));
    EXPECT_EQ(tq::test::read_file(dir.file("empty.obj")), "# OBJ exported.\n");
    LogCapture log;
    EXPECT_FALSE(tq::io::save_obj(dir.file("x.obj"), nullptr));
    EXPECT_FALSE(tq::io::load_obj(dir.file("x.obj"), &empty));
    EXPECT_TRUE(log.contains(el::Level::Error, "File does not exist: " + dir.file("x.obj")));
    EXPECT_TRUE(log.contains(el::Level::Error, "Null mesh pointer"));
}

} // namespace
