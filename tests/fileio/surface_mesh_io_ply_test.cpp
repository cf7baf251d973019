/*
 * Tests how PLY elements and properties become mesh data and back. The texts are mostly small
 * ASCII files, many of them made from one square by replacing parts of it, then read with
 * load_ply. The checks follow three things: the property names the mesh uses, what is dropped when
 * lists and faces disagree, and which files are refused altogether. The writer tests save a grid,
 * load it again or look at the header. Loads that get as far as positions depend on the shared
 * translation mode, so it is set before them.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/ply_reader_writer.h>
#include <tavmar/fileio/surface_mesh_io_ply.h>

#include "surface_mesh_io_test_support.h"

namespace {

using tq::SurfaceMesh;
using tq::Translator;
using tq::Vec2f;
using tq::Vec3d;
using tq::Vec3f;
using tq::io::Element;
using tq::test::LogCapture;
using tq::test::TempDir;
using tq::test::TranslatorMode;

// A square of two triangles with vertex, face and edge properties, as ASCII PLY.
std::string square(const std::string &vertex_extra_header = "",
                   const std::string &face_header = "property list uchar int vertex_indices\n") {
    // Each face row holds three indices, six texture numbers (u and v per corner, equal to the
    // corner's x and y) and a label. Extra vertex properties come after myv:x in the header, so a
    // caller who adds some must also append their values to all four vertex rows.
    return "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\nproperty float z\n"
           "property float quality\nproperty float v:weight\nproperty int myv:x\n" +
           vertex_extra_header + "element face 2\n" + face_header +
           "property list uchar float texcoord\nproperty int label\nelement material 1\nproperty float shine\n"
           "end_header\n"
           "0 0 0 0.5 1 7\n1 0 0 1.5 2 7\n1 1 0 2.5 3 7\n0 1 0 3.5 4 7\n"
           "3 0 1 2 6 0 0 1 0 1 1 10\n3 0 2 3 6 0 0 1 1 0 1 20\n"
           "0.25\n";
}

TEST(PlyMeshReader, MapsElementsAndPropertyNames) {
    TempDir dir;
    tq::test::write_file(dir.file("s.ply"), square());
    TranslatorMode mode(Translator::OFF);
    SurfaceMesh mesh;
    LogCapture log;
    ASSERT_TRUE(tq::io::load_ply(dir.file("s.ply"), &mesh));
    EXPECT_EQ(mesh.n_vertices(), 4u);
    EXPECT_EQ(mesh.n_faces(), 2u);
    // A name gets the prefix of its element unless it holds that prefix already: quality becomes
    // v:quality, while v:weight and myv:x stay as they are. On faces, label becomes f:label.
    EXPECT_EQ(mesh.get_vertex_property<float>("v:quality")[2], 2.5f);
    EXPECT_EQ(mesh.get_vertex_property<float>("v:weight")[3], 4.0f);
    EXPECT_EQ(mesh.get_vertex_property<int>("myv:x")[0], 7);
    EXPECT_EQ(mesh.get_face_property<int>("f:label")[1], 20);
    // An element the mesh has no place for is kept whole as a model property. Entry 0 comes with
    // the property itself, so the file's material is entry 1.
    const auto material = mesh.get_model_property<Element>("element-material");
    ASSERT_TRUE(material);
    ASSERT_EQ(material.vector().size(), 2u) << "a default entry, then the file's element";
    EXPECT_TRUE(material[0].name.empty());
    EXPECT_EQ(material[1].float_properties[0][0], 0.25f);
    EXPECT_TRUE(log.contains(el::Level::Warning, "Unknown element 'material' with the following properties has been "
                                                 "stored as a model property 'element-material'"));

    // corner texture coordinates sit on the halfedge pointing to each corner
    const auto texcoord = mesh.get_halfedge_property<Vec2f>("h:texcoord");
    ASSERT_TRUE(texcoord);
    for (const SurfaceMesh::Halfedge h : mesh.halfedges()) {
        // A border halfedge belongs to no face, so no corner coordinate was read for it.
        if (mesh.is_border(h))
            continue;
        const Vec3f &p = mesh.position(mesh.target(h));
        EXPECT_EQ(texcoord[h], Vec2f(p[0], p[1])) << h;
    }

    // writing strips the prefixes of "v:" names only
    ASSERT_TRUE(tq::io::save_ply(dir.file("back.ply"), &mesh, true));
    std::vector<Element> elements;
    // Read with the plain reader, since load_ply would put the prefixes back and hide what was
    // written.
    ASSERT_TRUE(tq::io::PlyReader().read(dir.file("back.ply"), elements));
    std::vector<std::string> names;
    for (const Element &e : elements)
        if (e.name == "vertex") {
            for (const auto &p : e.float_properties)
                names.push_back(p.name);
            for (const auto &p : e.int_properties)
                names.push_back(p.name);
        }
    EXPECT_EQ(names, (std::vector<std::string>{"quality", "weight", "myv:x"}));
}

TEST(PlyMeshReader, KeepsWhatItCanOfInconsistentFaces) {
    TempDir dir;
    TranslatorMode mode(Translator::OFF);
    {
        // both index lists: faces from vertex_indices, the other list becomes a face property
        std::string text = square("", "property list uchar int vertex_indices\nproperty list uchar int vertex_index\n");
        // The second list goes before the 6 that opens texcoord, in the order of the header. Its
        // indices 5 and 6 do not exist among four vertices, so the two faces can only come from
        // vertex_indices.
        text.replace(text.find("3 0 1 2 6"), 9, "3 0 1 2 3 5 5 5 6");
        text.replace(text.find("3 0 2 3 6"), 9, "3 0 2 3 3 6 6 6 6");
        tq::test::write_file(dir.file("both.ply"), text);
        SurfaceMesh mesh;
        ASSERT_TRUE(tq::io::load_ply(dir.file("both.ply"), &mesh));
        EXPECT_EQ(mesh.n_faces(), 2u);
        const auto other = mesh.get_face_property<std::vector<int>>("f:vertex_index");
        ASSERT_TRUE(other);
        EXPECT_EQ(other[0], (std::vector<int>{5, 5, 5}));
    }
    {
        // a face texcoord list of the wrong length leaves that face's corners at (0, 0)
        std::string text = square();
        // Four numbers make two u, v pairs for three corners. The list's own count matches its
        // numbers, so the row still parses.
        text.replace(text.find("6 0 0 1 1 0 1"), 13, "4 0 0 1 1    ");
        tq::test::write_file(dir.file("short.ply"), text);
        SurfaceMesh mesh;
        ASSERT_TRUE(tq::io::load_ply(dir.file("short.ply"), &mesh));
        const auto texcoord = mesh.get_halfedge_property<Vec2f>("h:texcoord");
        ASSERT_TRUE(texcoord);
        for (const SurfaceMesh::Halfedge h : mesh.halfedges(SurfaceMesh::Face(1)))
            EXPECT_EQ(texcoord[h], Vec2f(0, 0));
    }
    {
        // an index beyond the vertices: the face is refused and the face properties no longer fit
        std::string text = square();
        // Only vertices 0 to 3 exist. One bad face does not fail the load, but it leaves two
        // labels for one face; the property is then dropped as a whole, so no face can end up with
        // the label of another.
        text.replace(text.find("3 0 2 3 6"), 9, "3 0 2 9 6");
        tq::test::write_file(dir.file("range.ply"), text);
        SurfaceMesh mesh;
        LogCapture log;
        ASSERT_TRUE(tq::io::load_ply(dir.file("range.ply"), &mesh));
        EXPECT_EQ(mesh.n_faces(), 1u);
        EXPECT_FALSE(mesh.get_face_property<int>("f:label"));
        EXPECT_TRUE(log.contains(el::Level::Error, "Face property size (2) does not match number of faces (1)"));
    }
}

// Two "face" elements: faces and texture coordinates come from the last one, whose corners are listed
// as "vertex_index".
TEST(PlyMeshReader, FacesOfTheLastFaceElementWin) {
    TempDir dir;
    // The first element has one face and the last has two, so a count of 2 shows that they are not
    // joined. Texture numbers from 5 up occur only in the last row.
    tq::test::write_file(dir.file("two.ply"),
                         "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
                         "property float z\nelement face 1\nproperty list uchar int vertex_indices\n"
                         "element face 2\nproperty list uchar int vertex_index\nproperty list uchar float texcoord\n"
                         "end_header\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 3\n"
                         "3 0 1 2 6 0 0 1 0 1 1\n3 0 2 3 6 5 5 6 6 7 7\n");
    TranslatorMode mode(Translator::OFF);
    SurfaceMesh mesh;
    ASSERT_TRUE(tq::io::load_ply(dir.file("two.ply"), &mesh));
    EXPECT_EQ(mesh.n_faces(), 2u);
    const auto texcoord = mesh.get_halfedge_property<Vec2f>("h:texcoord");
    ASSERT_TRUE(texcoord);
    for (const auto h : mesh.halfedges(SurfaceMesh::Face(1)))
        EXPECT_GE(texcoord[h][0], 5.0f) << h;
}

// Each file must fail to load and leave no face. The truncated one loses 30 characters, exactly
// the second face row (25) and the material row (5), so its header announces more than follows.
TEST(PlyMeshReader, RefusesFilesItCannotUse) {
    const struct {
        const char *name;
        // A std::string and not a char pointer, because the binary case has zero bytes inside. Its
        // one vertex takes 12 bytes, three floats; then comes a list length of 2147483647 with
        // only eight bytes behind it.
        std::string text;
        const char *error;
    } cases[] = {
        {"no coordinates",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nelement face 1\n"
         "property list uchar int vertex_indices\nend_header\n0 0\n1 0\n0 1\n3 0 1 2\n",
         "Vertex coordinates (x, y, z properties) do not exist"},
        {"no face indices",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar int corners\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         "'vertex_indices' and 'vertex_index' not defined on faces"},
        {"no vertex element",
         "ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n3 0 1 2\n",
         "Element 'vertex' not found"},
        {"truncated", square().substr(0, square().size() - 30), ""},
        {"negative index",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n",
         ""},
        {"vertex not a number",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 nan 0\n0 1 0\n3 0 1 2\n",
         "vertex 1 (1 nan 0) is not finite or beyond float range"},
        {"double vertex beyond float range",
         "ply\nformat ascii 1.0\nelement vertex 3\nproperty double x\nproperty double y\nproperty double z\n"
         "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 -1e39 0\n3 0 1 2\n",
         "vertex 2 (0 -1e+39 0) is not finite or beyond float range"},
        {"huge list length in binary",
         std::string("ply\nformat binary_little_endian 1.0\nelement vertex 1\nproperty float x\nproperty float y\n"
                     "property float z\nelement face 1\nproperty list uint int vertex_indices\nend_header\n") +
             std::string(12, '\0') + std::string("\xff\xff\xff\x7f", 4) + std::string(8, '\0'),
         ""},
    };
    TempDir dir;
    TranslatorMode mode(Translator::OFF);
    for (const auto &c : cases) {
        tq::test::write_file(dir.file("bad.ply"), c.text);
        SurfaceMesh mesh;
        LogCapture log;
        EXPECT_FALSE(tq::io::load_ply(dir.file("bad.ply"), &mesh)) << c.name;
        EXPECT_EQ(mesh.n_faces(), 0u) << c.name;
        if (c.error[0] != '\0') {
            EXPECT_TRUE(log.contains(el::Level::Error, c.error)) << c.name;
        }
    }
    SurfaceMesh kept;
    kept.add_vertex(Vec3f(1, 2, 3));
    tq::test::write_file(dir.file("bad.ply"), cases[0].text);
    EXPECT_FALSE(tq::io::load_ply(dir.file("bad.ply"), &kept));
    EXPECT_EQ(kept.n_vertices(), 1u); // refused before the mesh was cleared
    EXPECT_FALSE(tq::io::load_ply(dir.file("bad.ply"), nullptr));
}

TEST(PlyMeshReader, SkipsPropertiesWhoseNameIsTakenByAnotherType) {
    TempDir dir;
    // The mesh keeps its own v:deleted and v:connectivity, with other types than int. Taking over
    // the file's 1 as a deletion mark would turn all four vertices into garbage, so such
    // properties are skipped and the rest still loads.
    std::string text = square("property int deleted\nproperty int connectivity\n");
    // Each vertex row gets 1 for deleted and 99 for connectivity, in header order.
    for (const char *row : {"0 0 0 0.5 1 7", "1 0 0 1.5 2 7", "1 1 0 2.5 3 7", "0 1 0 3.5 4 7"})
        text.replace(text.find(row), std::string(row).size(), std::string(row) + " 1 99");
    tq::test::write_file(dir.file("d.ply"), text);
    TranslatorMode mode(Translator::OFF);
    SurfaceMesh mesh;
    LogCapture log;
    ASSERT_TRUE(tq::io::load_ply(dir.file("d.ply"), &mesh));
    EXPECT_FALSE(mesh.has_garbage());
    EXPECT_EQ(mesh.n_faces(), 2u);
    EXPECT_TRUE(log.contains(el::Level::Error, "Property 'v:connectivity' exists with another value type"));
}

TEST(PlyMeshWriter, RoundTripsEdgePropertiesAndTranslation) {
    TempDir dir;
    auto mesh = tq::test::make_grid(true);
    auto crease = mesh->add_edge_property<int>("e:crease");
    // Each edge gets its own number, so the comparison after the round trip fails if two edges
    // change places.
    for (const SurfaceMesh::Edge e : mesh->edges())
        crease[e] = 3 * e.idx();
    auto quality = mesh->add_face_property<float>("f:quality");
    for (const SurfaceMesh::Face f : mesh->faces())
        quality[f] = 0.5f * static_cast<float>(f.idx());
    mesh->add_model_property<Vec3d>("translation", Vec3d(0, 0, 0))[0] = Vec3d(100.5, 200.25, 3.0);
    ASSERT_TRUE(tq::io::save_ply(dir.file("e.ply"), mesh.get(), true));

    TranslatorMode mode(Translator::FIRST_VERTEX);
    SurfaceMesh loaded;
    ASSERT_TRUE(tq::io::load_ply(dir.file("e.ply"), &loaded));
    EXPECT_EQ(loaded.position(SurfaceMesh::Vertex(0)), Vec3f(0, 0, 0));
    // the file holds absolute positions in double: the offset is the first vertex exactly as written
    const Vec3d first = Vec3d(mesh->position(SurfaceMesh::Vertex(0))) + Vec3d(100.5, 200.25, 3.0);
    EXPECT_EQ(tq::test::translation_of_mesh(loaded), first);
    tq::test::expect_same_faces(*mesh, loaded, 1e-4);
    const auto loaded_crease = loaded.get_edge_property<int>("e:crease");
    ASSERT_TRUE(loaded_crease);
    EXPECT_EQ(loaded_crease.vector(), crease.vector()); // the builder reproduces the edge order
    EXPECT_EQ(loaded.get_face_property<float>("f:quality").vector(), quality.vector());
}

// The last argument asks for binary, yet the lower-case folder name ascii in the path switches to
// text, with a warning. The same name in capitals does not.
TEST(PlyMeshWriter, ChoosesAsciiByNameAndRefusesEmptyMeshes) {
    TempDir dir;
    auto mesh = tq::test::make_grid(true);
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("ascii")));
    // create_directory returns false for a folder that exists, so this line needs a file system
    // that tells ascii from ASCII.
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("ASCII")));
    LogCapture log;
    ASSERT_TRUE(tq::io::save_ply(dir.file("ascii/m.ply"), mesh.get(), true));
    EXPECT_TRUE(log.contains(el::Level::Warning, "You're writing an ASCII ply file"));
    EXPECT_NE(tq::test::read_file(dir.file("ascii/m.ply")).find("format ascii"), std::string::npos);
    ASSERT_TRUE(tq::io::save_ply(dir.file("ASCII/m.ply"), mesh.get(), true));
    EXPECT_NE(tq::test::read_file(dir.file("ASCII/m.ply")).find("format binary_little_endian"), std::string::npos);
    const std::string header = tq::test::read_file(dir.file("ASCII/m.ply"));
    // The edges follow from the faces, so without added edge properties no edge element is
    // written.
    EXPECT_EQ(header.find("element edge"), std::string::npos);

    SurfaceMesh points;
    // One vertex without a face counts as empty here, unlike for OBJ, where even a mesh without
    // vertices is written. The refusal must also leave no file behind.
    points.add_vertex(Vec3f(0, 0, 0));
    EXPECT_FALSE(tq::io::save_ply(dir.file("p.ply"), &points, true));
    EXPECT_FALSE(tq::io::save_ply(dir.file("p.ply"), nullptr, true));
    EXPECT_TRUE(log.contains(el::Level::Error, "Empty mesh data"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("p.ply")));
}

} // namespace
