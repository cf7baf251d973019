#ifndef TAVMAR_ALGORITHM_POISSON_MESH_H
#define TAVMAR_ALGORITHM_POISSON_MESH_H

#include <array>
#include <cstddef>
#include <vector>

#include <tavmar/basic/vec.h>

namespace tq {
namespace internal {

// One vertex of a reconstructed surface: position, colour bytes (red, green, blue) and the density value.
struct PoissonVertex {
    Vec<3, float> position;
    std::array<unsigned char, 3> color;
    float value;
};

// A polygon surface: polygon p has the vertices polygon_vertices[polygon_start[p] ... polygon_start[p+1]).
struct PoissonMesh {
    std::vector<PoissonVertex> vertices;
    std::vector<std::size_t> polygon_start{0};
    std::vector<int> polygon_vertices;
    std::size_t polygon_count() const { return polygon_start.size() - 1; }
};

} // namespace internal
} // namespace tq

#endif
