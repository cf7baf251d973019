#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/surface_mesh_io.h>

#include "surface_mesh_io_test_support.h"

// Meshes written and read by another program (Debian's python3-meshio), so that our readers meet
// files we did not write and our files meet a reader we did not write.
namespace {

using tq::SurfaceMesh;
using tq::SurfaceMeshIO;
using tq::Translator;
using tq::test::TempDir;
using tq::test::TranslatorMode;

const char *const kPython = "/usr/bin/python3";

// "write DIR" writes the test grid in every format; "read FILE OUT" dumps what meshio reads as
// "v x y z" and "f i j k" lines.
const char *const kScript = R"(import sys
import meshio
import numpy as np
if sys.argv[1] == "write":
    out = sys.argv[2]
    pts = np.array([[i * 1.25, j * 0.75 - 0.1, 0.5 * i] for j in range(3) for i in range(4)])
    tris = []
    for j in range(2):
        for i in range(3):
            a = j * 4 + i
            tris += [[a, a + 1, a + 5], [a, a + 5, a + 4]]
    m = meshio.Mesh(pts, [("triangle", np.array(tris, dtype=np.int32))])
    meshio.write(out + "/mio.ply", m, binary=True)
    meshio.write(out + "/mio_text.ply", m, binary=False)
    meshio.write(out + "/mio.off", m)
    meshio.write(out + "/mio.stl", m, binary=True)
    meshio.write(out + "/mio_text.stl", m, binary=False)
    meshio.write(out + "/mio.obj", m)
else:
    m = meshio.read(sys.argv[2])
    with open(sys.argv[3], "w") as f:
        for p in m.points:
            f.write("v %r %r %r\n" % tuple(float(x) for x in p[:3]))
        for block in m.cells:
            for c in block.data:
                f.write("f " + " ".join(str(int(i)) for i in c) + "\n")
)";

class MeshioInterop : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string probe = std::string(kPython) + " -c 'import meshio' > /dev/null 2>&1";
        ASSERT_EQ(std::system(probe.c_str()), 0) << "python3-meshio is missing: scripts/install-deps.sh installs it";
        tq::test::write_file(dir_.file("meshio_tool.py"), kScript);
    }

    bool run(const std::string &args) const {
        const std::string command =
            std::string(kPython) + " " + dir_.file("meshio_tool.py") + " " + args + " > /dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    // The mesh meshio reads from `file`, built as a polygon soup.
    std::unique_ptr<SurfaceMesh> read_with_meshio(const std::string &file) const {
        if (!run("read " + file + " " + dir_.file("dump.txt")))
            return nullptr;
        auto mesh = std::make_unique<SurfaceMesh>();
        std::ifstream in(dir_.file("dump.txt"));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            if (kind == "v") {
                double x, y, z;
                words >> x >> y >> z;
                mesh->add_vertex(tq::Vec3f(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
            } else {
                std::vector<SurfaceMesh::Vertex> face;
                int index;
                while (words >> index)
                    face.push_back(SurfaceMesh::Vertex(index));
                mesh->add_face(face);
            }
        }
        return mesh;
    }

    TempDir dir_;
};

TEST_F(MeshioInterop, ReadsMeshesWrittenByMeshio) {
    ASSERT_TRUE(run("write " + dir_.path()));
    auto expected = tq::test::make_grid(true);
    TranslatorMode mode(Translator::OFF);
    for (const char *name : {"mio.ply", "mio_text.ply", "mio.off", "mio.stl", "mio_text.stl", "mio.obj"}) {
        std::unique_ptr<SurfaceMesh> loaded(SurfaceMeshIO::load(dir_.file(name)));
        ASSERT_TRUE(loaded) << name;
        EXPECT_EQ(loaded->n_vertices(), 12u) << name;
        tq::test::expect_same_faces(*expected, *loaded, 1e-6);
    }
}

TEST_F(MeshioInterop, MeshioReadsWhatWeWrite) {
    auto mesh = tq::test::make_grid(true);
    tq::test::add_attributes(*mesh);
    // meshio takes neither per-face lists beside the corner indices (PLY) nor texture coordinates
    // that are not one per vertex (OBJ writes one per halfedge): those go without "h:texcoord"
    auto plain = tq::test::make_grid(true);
    tq::test::add_attributes(*plain);
    plain->remove_halfedge_property("h:texcoord");
    for (const char *name : {"ours.ply", "ours_ascii.ply", "ours.off", "ours.stl", "ours.obj"}) {
        const bool per_corner =
            std::string(name).find(".ply") != std::string::npos || std::string(name).find(".obj") != std::string::npos;
        ASSERT_TRUE(SurfaceMeshIO::save(dir_.file(name), per_corner ? plain.get() : mesh.get())) << name;
        const auto read = read_with_meshio(dir_.file(name));
        ASSERT_TRUE(read) << name;
        EXPECT_EQ(read->n_faces(), mesh->n_faces()) << name;
        tq::test::expect_same_faces(*mesh, *read, 1e-5);
    }
}

} // namespace
