#ifndef PCD_ALGORITHM_DTM_FINISHING_H
#define PCD_ALGORITHM_DTM_FINISHING_H

#include <pcd_algorithm/dtm_grid.h>
#include <pcd_algorithm/export.h>

namespace tq {
namespace internal {

// The two finishing steps of the DTM generator, exposed for its tests and benchmark; applications call
// DtmGenerator::generate.

// Gives every NaN cell a value: a breadth-first flood from the cells with a height, then successive
// over-relaxation (factor 1.8) of the holes towards the mean of their existing four neighbours, passes in
// ascending cell order until no change reaches 0.001 or 2000 passes. Cells with a height never change; a grid
// without holes or without any height is left as it is.
TAV_PCD_ALGORITHM_EXPORT void fill_dtm_holes(DtmGrid &dtm);

// Explicit uniform Laplacian smoothing of the grid's triangle mesh (a vertex per cell with a height, two
// triangles per square of four, south-west to north-east diagonal): each iteration moves every interior vertex
// half way to the mean of its six mesh neighbours, computed from the previous iteration; vertices on the mesh
// border (a missing neighbour) keep their height. Only heights change; NaN cells stay NaN. Computed on the
// grid: the same as smoothing the mesh up to float rounding order, in a fraction of the memory.
TAV_PCD_ALGORITHM_EXPORT void smooth_dtm(DtmGrid &dtm, int iterations);

} // namespace internal
} // namespace tq

#endif
