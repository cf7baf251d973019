#include <tavmar/tools/kdtree/kdtree_search_batch.h>

#include <algorithm>
#include <cstdint>
#include <exception>

#include <tavmar/tools/kdtree/kdtree_search_brok.h>
#include <tavmar/tools/kdtree/kdtree_search_nanoflann.h>

namespace tq {
namespace kdtree_batch {

namespace {

// Queries per block; a block's answers are gathered by one thread and joined in block order.
constexpr std::size_t block_size = 4096;

struct BlockAnswers {
    std::vector<int> neighbors;
    std::vector<float> squared_distances;
    std::vector<std::size_t> counts;
};

// Runs `ask(query, neighbors, squared_distances)` for every query and joins the answers in query order.
// `concurrent` false keeps every query (and whatever it logs or throws) on the calling thread. An
// exception of a query is passed on to the caller after the other threads have stopped.
template <class Ask>
void run(const KdTreeSearch &tree, const std::vector<Vec<3, float>> &queries, bool concurrent,
         std::vector<int> &neighbors, std::vector<float> &squared_distances, std::vector<std::size_t> &offsets,
         Ask ask) {
    const std::size_t block_count = (queries.size() + block_size - 1) / block_size;
    std::vector<BlockAnswers> blocks(block_count);
    std::exception_ptr failure;
#pragma omp parallel if (concurrent && allows_concurrent_queries(tree))
    {
        std::vector<int> one_neighbors;
        std::vector<float> one_distances;
#pragma omp for schedule(dynamic, 1)
        for (std::int64_t b = 0; b < static_cast<std::int64_t>(block_count); ++b) {
            BlockAnswers &block = blocks[static_cast<std::size_t>(b)];
            const std::size_t first = static_cast<std::size_t>(b) * block_size;
            const std::size_t last = std::min(first + block_size, queries.size());
            block.counts.reserve(last - first);
            for (std::size_t i = first; i < last; ++i) {
                try {
                    ask(queries[i], one_neighbors, one_distances);
                } catch (...) {
#pragma omp critical(kdtree_batch_failure)
                    if (!failure)
                        failure = std::current_exception();
                    one_neighbors.clear();
                    one_distances.clear();
                }
                block.neighbors.insert(block.neighbors.end(), one_neighbors.begin(), one_neighbors.end());
                block.squared_distances.insert(block.squared_distances.end(), one_distances.begin(),
                                               one_distances.end());
                block.counts.push_back(one_neighbors.size());
            }
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    std::size_t total = 0;
    for (const BlockAnswers &block : blocks)
        total += block.neighbors.size();
    neighbors.clear();
    squared_distances.clear();
    neighbors.reserve(total);
    squared_distances.reserve(total);
    offsets.assign(1, 0);
    offsets.reserve(queries.size() + 1);
    for (BlockAnswers &block : blocks) {
        neighbors.insert(neighbors.end(), block.neighbors.begin(), block.neighbors.end());
        squared_distances.insert(squared_distances.end(), block.squared_distances.begin(),
                                 block.squared_distances.end());
        for (const std::size_t count : block.counts)
            offsets.push_back(offsets.back() + count);
        block = BlockAnswers();
    }
}

} // namespace

bool allows_concurrent_queries(const KdTreeSearch &tree) {
    return dynamic_cast<const KdTreeSearch_Brok *>(&tree) != nullptr ||
           dynamic_cast<const KdTreeSearch_NanoFLANN *>(&tree) != nullptr;
}

void find_closest_k_points(const KdTreeSearch &tree, const std::vector<Vec<3, float>> &queries, int k,
                           std::vector<int> &neighbors, std::vector<float> &squared_distances,
                           std::vector<std::size_t> &offsets) {
    // k below 1 is refused with a log line by some engines: those stay on the calling thread.
    run(tree, queries, k >= 1, neighbors, squared_distances, offsets,
        [&tree, k](const Vec<3, float> &q, std::vector<int> &n, std::vector<float> &d) {
            tree.find_closest_k_points(q, k, n, d);
        });
}

void find_points_in_range(const KdTreeSearch &tree, const std::vector<Vec<3, float>> &queries, float squared_radius,
                          std::vector<int> &neighbors, std::vector<float> &squared_distances,
                          std::vector<std::size_t> &offsets) {
    run(tree, queries, true, neighbors, squared_distances, offsets,
        [&tree, squared_radius](const Vec<3, float> &q, std::vector<int> &n, std::vector<float> &d) {
            tree.find_points_in_range(q, squared_radius, n, d);
        });
}

} // namespace kdtree_batch
} // namespace tq
