#ifndef TAVMAR_TOOLS_KDTREE_KDTREE_SEARCH_BATCH_H
#define TAVMAR_TOOLS_KDTREE_KDTREE_SEARCH_BATCH_H

#include <cstddef>
#include <vector>

#include <tavmar/basic/vec.h>
#include <tavmar/tools/kdtree/export.h>

namespace tq {

class KdTreeSearch;

// Many queries of one engine at once. The answers come flat: query i's entries are
// neighbors[offsets[i]] up to neighbors[offsets[i + 1]] (offsets has one entry more than queries), each
// exactly as the engine's single query gives them, with the squared distances entry for entry.
//
// The queries run on every core (OMP_NUM_THREADS) when the engine may be queried concurrently
// (KdTreeSearch_Brok, KdTreeSearch_NanoFLANN), else one after another on the calling thread; the call
// returns when all are done, and the answers do not depend on the thread count. An exception of a
// query (a NanoFLANN engine whose points shrank) reaches the caller once every thread has stopped.
namespace kdtree_batch {

// The k nearest points of every query (squared distances).
TAV_TOOLS_EXPORT void find_closest_k_points(const KdTreeSearch &tree, const std::vector<Vec<3, float>> &queries, int k,
                                            std::vector<int> &neighbors, std::vector<float> &squared_distances,
                                            std::vector<std::size_t> &offsets);

// The points strictly closer than the radius (squared_radius, a squared distance) to every query.
TAV_TOOLS_EXPORT void find_points_in_range(const KdTreeSearch &tree, const std::vector<Vec<3, float>> &queries,
                                           float squared_radius, std::vector<int> &neighbors,
                                           std::vector<float> &squared_distances, std::vector<std::size_t> &offsets);

// Whether the engine may be queried from several threads at once.
TAV_TOOLS_EXPORT bool allows_concurrent_queries(const KdTreeSearch &tree);

} // namespace kdtree_batch
} // namespace tq

#endif
