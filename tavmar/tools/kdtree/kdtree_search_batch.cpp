/*
 * Answers a list of queries on one kd-tree engine and packs the answers into flat arrays that
 * offsets divides per query. A k-nearest batch asks its first query alone, takes that answer's
 * length for all, and lets the threads write straight into place. If a later answer has another
 * length, or k is below 1, the batch takes the two-pass route that range queries use from the
 * start: gather answers per thread, sum the lengths into offsets, then copy. A query's exception
 * inside either route is kept and rethrown only after the parallel region has ended.
 */
#include <tavmar/tools/kdtree/kdtree_search_batch.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>

#include <omp.h>

#include <tavmar/tools/kdtree/kdtree_search_brok.h>
#include <tavmar/tools/kdtree/kdtree_search_nanoflann.h>
#include <tavmar/util/huge_pages.h>

namespace tq {
namespace kdtree_batch {

namespace {

// Queries handed to a thread at a time.
constexpr std::int64_t block_size = 512;

// The first exception of a query; once one is kept the remaining queries are skipped.
class Failure {
public:
    bool happened() const { return happened_.load(std::memory_order_relaxed); }
    void keep() {
#pragma omp critical(kdtree_batch_failure)
        // Several threads can fail together. The critical section lets one at a time test and set
        // the pointer, so the first to enter wins and later exceptions are dropped.
        if (!failure_)
            failure_ = std::current_exception();
        happened_.store(true, std::memory_order_relaxed);
    }
    // Call it after the parallel region only: it reads failure_ without the lock, and an exception
    // may not leave an OpenMP region.
    void pass_on() const {
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    std::atomic<bool> happened_{false};
    std::exception_ptr failure_;
};

// Answers of `count` entries for every query, written straight into their places in the preallocated
// flat arrays; the arrays come holding the first query's answer. False (outputs unspecified) when some
// query's answer has another length.
template <class Ask>
bool run_fixed(const std::vector<Vec<3, float>> &queries, bool concurrent, std::size_t count,
               std::vector<int> &neighbors, std::vector<float> &squared_distances, std::vector<std::size_t> &offsets,
               Ask ask) {
    const std::int64_t query_count = static_cast<std::int64_t>(queries.size());
    // The first answer already fills entries 0 to count - 1, and growing the vectors keeps it
    // there. Sizes are settled before the threads start, so no reallocation moves an element while
    // they write.
    reserve_on_huge_pages(neighbors, queries.size() * count);
    reserve_on_huge_pages(squared_distances, queries.size() * count);
    reserve_on_huge_pages(offsets, queries.size() + 1);
    neighbors.resize(queries.size() * count);
    squared_distances.resize(queries.size() * count);
    offsets.resize(queries.size() + 1);
    Failure failure;
    std::atomic<bool> irregular{false};
#pragma omp parallel if (concurrent)
    {
        std::vector<int> one_neighbors;
        std::vector<float> one_distances;
#pragma omp for schedule(dynamic, block_size) nowait
        // Starts at 1 because query 0 is already in place. With count 8, query 3 owns entries 24
        // to 31, so no two threads write the same element and no lock is needed.
        for (std::int64_t i = 1; i < query_count; ++i) {
            if (failure.happened() || irregular.load(std::memory_order_relaxed))
                continue;
            const std::size_t q = static_cast<std::size_t>(i);
            try {
                ask(queries[q], one_neighbors, one_distances);
            } catch (...) {
                failure.keep();
                continue;
            }
            if (one_neighbors.size() != count || one_distances.size() != count) {
                irregular.store(true, std::memory_order_relaxed);
                continue;
            }
            std::copy(one_neighbors.begin(), one_neighbors.end(),
                      neighbors.begin() + static_cast<std::ptrdiff_t>(q * count));
            std::copy(one_distances.begin(), one_distances.end(),
                      squared_distances.begin() + static_cast<std::ptrdiff_t>(q * count));
        }
#pragma omp for schedule(static)
        // Does not depend on the answers, so the nowait above lets a thread that has run out of
        // queries begin here at once. The loop includes query_count to write the closing entry: 3
        // queries of 8 give 0, 8, 16, 24.
        for (std::int64_t i = 0; i <= query_count; ++i)
            offsets[static_cast<std::size_t>(i)] = static_cast<std::size_t>(i) * count;
    }
    failure.pass_on();
    return !irregular.load();
}

// Answers of any length. Each thread appends the answers of its blocks to its own arrays, the per-query
// lengths go to their places in `offsets`; then, in the same team, every block is copied to its place.
template <class Ask>
void run_any(const std::vector<Vec<3, float>> &queries, bool concurrent, std::vector<int> &neighbors,
             std::vector<float> &squared_distances, std::vector<std::size_t> &offsets, Ask ask) {
    const std::int64_t query_count = static_cast<std::int64_t>(queries.size());
    // Rounds up: 1000 queries give 1511 / 512 = 2 blocks, of 512 and 488 queries; no queries give
    // 0 blocks.
    const std::int64_t block_count = (query_count + block_size - 1) / block_size;
    const std::size_t max_threads = static_cast<std::size_t>(std::max(1, omp_get_max_threads()));
    std::vector<std::vector<int>> thread_neighbors(max_threads);
    std::vector<std::vector<float>> thread_distances(max_threads);
    std::vector<int> block_thread(static_cast<std::size_t>(block_count));
    std::vector<std::size_t> block_start(static_cast<std::size_t>(block_count));
    reserve_on_huge_pages(offsets, queries.size() + 1);
    offsets.assign(queries.size() + 1, 0);
    Failure failure;
#pragma omp parallel if (concurrent)
    {
        const int thread = omp_get_thread_num();
        std::vector<int> &own_neighbors = thread_neighbors[static_cast<std::size_t>(thread)];
        std::vector<float> &own_distances = thread_distances[static_cast<std::size_t>(thread)];
        std::vector<int> one_neighbors;
        std::vector<float> one_distances;
#pragma omp for schedule(dynamic, 1)
        for (std::int64_t b = 0; b < block_count; ++b) {
            const std::size_t block = static_cast<std::size_t>(b);
            // A block stays with one thread from start to end, so its answers lie contiguous in
            // that thread's arrays, and the second pass finds them by owner and start. The start
            // serves both arrays, so an answer must carry as many distances as indices.
            block_thread[block] = thread;
            block_start[block] = own_neighbors.size();
            const std::int64_t last = std::min(query_count, (b + 1) * block_size);
            for (std::int64_t i = b * block_size; i < last && !failure.happened(); ++i) {
                try {
                    ask(queries[static_cast<std::size_t>(i)], one_neighbors, one_distances);
                } catch (...) {
                    failure.keep();
                    break;
                }
                own_neighbors.insert(own_neighbors.end(), one_neighbors.begin(), one_neighbors.end());
                own_distances.insert(own_distances.end(), one_distances.begin(), one_distances.end());
                // The length goes one place to the right, so that the running sum below turns it
                // into the end of query i and the start of query i + 1.
                offsets[static_cast<std::size_t>(i) + 1] = one_neighbors.size();
            }
        }
#pragma omp single
        // The barrier closing the block loop has passed, so all lengths are written. Lengths 3, 0,
        // 2 stand as 0, 3, 0, 2 and become 0, 3, 3, 5. One thread sizes the outputs while the
        // others wait at the end of the single section.
        if (!failure.happened()) {
            for (std::size_t i = 1; i < offsets.size(); ++i)
                offsets[i] += offsets[i - 1];
            reserve_on_huge_pages(neighbors, offsets.back());
            reserve_on_huge_pages(squared_distances, offsets.back());
            neighbors.resize(offsets.back());
            squared_distances.resize(offsets.back());
        }
        // Nothing sets the flag after the first loop, so the threads all take the same branch; a
        // work-shared loop must be met by the whole team or by none of it.
        if (!failure.happened()) {
#pragma omp for schedule(static)
            for (std::int64_t b = 0; b < block_count; ++b) {
                const std::size_t block = static_cast<std::size_t>(b);
                const std::size_t first = offsets[block * block_size];
                // The last block may be short: with 1000 queries, block 1 spans offsets[512] to
                // offsets[1000].
                const std::size_t length = offsets[std::min(queries.size(), (block + 1) * block_size)] - first;
                const std::size_t from = block_start[block];
                const std::size_t owner = static_cast<std::size_t>(block_thread[block]);
                std::copy_n(thread_neighbors[owner].begin() + static_cast<std::ptrdiff_t>(from), length,
                            neighbors.begin() + static_cast<std::ptrdiff_t>(first));
                std::copy_n(thread_distances[owner].begin() + static_cast<std::ptrdiff_t>(from), length,
                            squared_distances.begin() + static_cast<std::ptrdiff_t>(first));
            }
        }
    }
    failure.pass_on();
}

} // namespace

bool allows_concurrent_queries(const KdTreeSearch &tree) {
    // The pointer form of dynamic_cast yields null for another engine instead of throwing. An
    // engine type not listed here is queried on one thread, as engines with shared search state
    // need.
    return dynamic_cast<const KdTreeSearch_Brok *>(&tree) != nullptr ||
           dynamic_cast<const KdTreeSearch_NanoFLANN *>(&tree) != nullptr;
}

void find_closest_k_points(const KdTreeSearch &tree, const std::vector<Vec<3, float>> &queries, int k,
                           std::vector<int> &neighbors, std::vector<float> &squared_distances,
                           std::vector<std::size_t> &offsets) {
    const auto ask = [&tree, k](const Vec<3, float> &q, std::vector<int> &n, std::vector<float> &d) {
        tree.find_closest_k_points(q, k, n, d);
    };
    // k below 1 is refused with a log line by some engines: those stay on the calling thread.
    const bool concurrent = k >= 1 && allows_concurrent_queries(tree);
    neighbors.clear();
    squared_distances.clear();
    if (!queries.empty() && k >= 1) {
        // Every engine answers each query with the same number of points (all of them when fewer than k, or
        // none): the first answer fixes every query's place.
        ask(queries.front(), neighbors, squared_distances);
        const std::size_t count = neighbors.size();
        // On false the arrays may hold partial answers; run_any then asks every query again, the
        // first included, and overwrites all three outputs.
        if (squared_distances.size() == count &&
            run_fixed(queries, concurrent, count, neighbors, squared_distances, offsets, ask))
            return;
    }
    run_any(queries, concurrent, neighbors, squared_distances, offsets, ask);
}

void find_points_in_range(const KdTreeSearch &tree, const std::vector<Vec<3, float>> &queries, float squared_radius,
                          std::vector<int> &neighbors, std::vector<float> &squared_distances,
                          std::vector<std::size_t> &offsets) {
    run_any(queries, allows_concurrent_queries(tree), neighbors, squared_distances, offsets,
            [&tree, squared_radius](const Vec<3, float> &q, std::vector<int> &n, std::vector<float> &d) {
                tree.find_points_in_range(q, squared_radius, n, d);
            });
}

} // namespace kdtree_batch
} // namespace tq
