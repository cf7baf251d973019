#ifndef TAVMAR_ALGORITHM_POISSON_TRIMMER_H
#define TAVMAR_ALGORITHM_POISSON_TRIMMER_H

#include <vector>

#include <tavmar/algorithm/poisson_mesh.h>

namespace tq {
namespace internal {

// Passes of neighbour averaging applied to the density before the cut.
constexpr int trim_smoothing_passes = 5;

// Cuts a polygon surface along a density value and keeps the side above it. The vertex values are smoothed
// first (trim_smoothing_passes passes, each vertex averaged with its polygon-edge neighbours); every polygon
// that crosses the value is split there, with one new vertex per crossed edge at the interpolated position,
// colour and value. With area_ratio > 0, connected patches that touch the cut and hold less than area_ratio
// of the total area change side (small low patches stay, small high patches go). With triangulate, kept
// polygons become minimal-area triangulations. Afterwards `vertices` holds just the vertices of the kept
// polygons, in their previous order, and `polygons` the kept polygons renumbered to them. Polygon entries
// must index `vertices`. Logs nothing.
void trim_mesh(std::vector<PoissonVertex> &vertices, std::vector<std::vector<int>> &polygons, float trim_value,
               float area_ratio, bool triangulate);

} // namespace internal
} // namespace tq

#endif
