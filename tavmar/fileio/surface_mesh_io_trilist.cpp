/*
 * Turns a text file of numbers into separate triangles, feeding the mesh as it reads, so triangles
 * added before a bad word stay in it.
 */
#include <tavmar/fileio/surface_mesh_io_trilist.h>

#include <fstream>
#include <locale>

#include <tavmar/core/surface_mesh.h>
#include <tavmar/util/logging.h>

namespace tq {
namespace io {

bool load_trilist(const std::string &file_name, SurfaceMesh *mesh) {
    if (!mesh) {
        LOG(ERROR) << "Null mesh pointer";
        return false;
    }
    std::ifstream in(file_name);
    if (!in.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    // A stream starts with the global locale, which could expect a decimal comma; the classic one
    // reads 0.5 the same everywhere.
    in.imbue(std::locale::classic());

    float values[9];
    while (true) {
        int read = 0;
        while (read < 9 && in >> values[read])
            ++read;
        // With 20 numbers, two triangles are made and the last two values are dropped here.
        if (read < 9)
            break;
        const Vec<3, float> first(values[0], values[1], values[2]);
        const Vec<3, float> second(values[3], values[4], values[5]);
        const Vec<3, float> third(values[6], values[7], values[8]);
        const SurfaceMesh::Vertex v2 = mesh->add_vertex(third);
        const SurfaceMesh::Vertex v1 = mesh->add_vertex(second);
        const SurfaceMesh::Vertex v0 = mesh->add_vertex(first);
        mesh->add_triangle(v0, v1, v2);
    }
    if (!in.eof())
        LOG(WARNING) << "load_trilist: " << file_name << ": reading stopped at a word that is not a number";
    return mesh->n_faces() > 0;
}

} // namespace io
} // namespace tq
