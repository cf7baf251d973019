// Build time and query throughput of the kd-tree engines on uniform random clouds of 1 and 10 million
// points, with nanoflann called directly as the baseline of the NanoFLANN engine.
//
// Each query benchmark runs 1 million queries per iteration; pass --benchmark_repetitions=N for spread.
//   bench_kdtree [--benchmark_filter=/1000000/] [--benchmark_repetitions=3]

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <nanoflann.hpp>

#include <tavmar/tools/kdtree/kdtree_search_ann.h>
#include <tavmar/tools/kdtree/kdtree_search_brok.h>
#include <tavmar/tools/kdtree/kdtree_search_flann.h>
#include <tavmar/tools/kdtree/kdtree_search_nanoflann.h>

namespace {

using Point = tq::Vec<3, float>;

// A multiple of the chunk of 10000 in nanoflann_ratio, which gives 100 full chunks there; a
// remainder would be left out of the ratios.
constexpr int query_count = 1000000;
constexpr double pi = 3.14159265358979323846;

// Count and seed fully determine the sequence for a given standard library, so the engines all see
// identical points.
std::vector<Point> uniform_points(std::size_t count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Point> points(count);
    for (Point &p : points)
        p = Point(unit(rng), unit(rng), unit(rng));
    return points;
}

// One cloud at a time: the 10-million cloud alone takes 120 MB.
const std::vector<Point> &cloud(std::size_t count) {
    // Callers get a reference to this one vector. A call with another count replaces its contents,
    // so a reference or an engine that points into the vector must not be used across a change of
    // size.
    static std::size_t cached_count = 0;
    static std::vector<Point> points;
    if (cached_count != count) {
        points = uniform_points(count, 20261217u);
        // Set after the points are in place, so if generating them throws, the old count still
        // describes the old points.
        cached_count = count;
    }
    return points;
}

const std::vector<Point> &queries() {
    // A different seed from the cloud's, so the queries are fresh positions and not points of the
    // cloud at distance zero.
    static const std::vector<Point> points = uniform_points(query_count, 4242u);
    return points;
}

// The squared radius whose ball holds about 30 points of a uniform unit-cube cloud of `count` points.
float squared_radius_for_30(std::size_t count) {
    // Solves count * 4/3 * pi * r^3 = 30 for r. For 1 million points r^3 is 90 / (4 * pi * 1e6),
    // about 7.16e-6, so r is about 0.0193 and the returned square about 0.00037. A ball that
    // sticks out of the cube holds fewer points.
    const double r = std::cbrt(30.0 * 3.0 / (4.0 * pi * static_cast<double>(count)));
    return static_cast<float>(r * r);
}

// nanoflann used directly, configured like the NanoFLANN engine (leaves of 10, L2 in float, exact).
class DirectNanoflann {
public:
    // Keeps the address of the caller's vector instead of a copy, so the vector must outlive this
    // object and stay unchanged while it is queried.
    explicit DirectNanoflann(const std::vector<Point> &points)
        : adaptor_{&points}, index_(3, adaptor_, nanoflann::KDTreeSingleIndexAdaptorParams(10)) {}

    void find_closest_k_points(const Point &p, int k, std::vector<int> &neighbors,
                               std::vector<float> &squared_distances) const {
        // The result set writes through raw pointers into both vectors, so they need their full
        // size before init. The search fills just as many entries as it finds, so k must not
        // exceed the number of points; here k is at most 16 against at least a million.
        neighbors.resize(static_cast<std::size_t>(k));
        squared_distances.resize(static_cast<std::size_t>(k));
        nanoflann::KNNResultSet<float, int, std::size_t> result(static_cast<std::size_t>(k));
        result.init(neighbors.data(), squared_distances.data());
        // The epsilon of 0 makes the search exact.
        index_.findNeighbors(result, p.data(), nanoflann::SearchParams(32, 0.0f, false));
    }

    void find_points_in_range(const Point &p, float squared_radius, std::vector<int> &neighbors,
                              std::vector<float> &squared_distances) const {
        // The match buffer is a member so that its capacity carries over from query to query.
        // Because this const method modifies it, one object must not serve several threads at
        // once.
        matches_.clear();
        nanoflann::RadiusResultSet<float, int> result(squared_radius, matches_);
        // The matches come in the order the tree is walked, not sorted by distance; the false asks
        // for no sorting.
        index_.findNeighbors(result, p.data(), nanoflann::SearchParams(32, 0.0f, false));
        neighbors.resize(matches_.size());
        squared_distances.resize(matches_.size());
        // Splits the index and distance pairs into two parallel vectors, the same output form as
        // the k-nearest method, so that the templates below can call either kind of engine alike.
        // No match leaves both vectors empty.
        for (std::size_t i = 0; i < matches_.size(); ++i) {
            neighbors[i] = matches_[i].first;
            squared_distances[i] = matches_[i].second;
        }
    }

private:
    struct Adaptor {
        const std::vector<Point> *points;
        std::size_t kdtree_get_point_count() const { return points->size(); }
        float kdtree_get_pt(std::size_t i, std::size_t d) const { return (*points)[i][d]; }
        // Returning false tells nanoflann to compute the bounding box from the points itself.
        template <class Box> bool kdtree_get_bbox(Box &) const { return false; }
    };
    using Index = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Adaptor, float, unsigned int>,
                                                      Adaptor, 3, int>;

    // Must be declared before index_: members are initialised in declaration order, and the index
    // keeps a reference to this adaptor.
    Adaptor adaptor_;
    Index index_;
    mutable std::vector<std::pair<int, float>> matches_;
};

// The engine of the running query benchmarks, built once per engine and size outside the timing.
template <class Engine> const Engine &cached_engine(std::size_t count) {
    // The pointer to void still destroys the object correctly, because make_shared stores the
    // deleter of the real Engine type.
    static std::shared_ptr<void> slot;
    static std::string slot_key;
    const std::string key = std::string(typeid(Engine).name()) + "/" + std::to_string(count);
    if (slot_key != key) {
        // Frees the tree of the previous size before the next is built, so the two are not in
        // memory together.
        slot.reset();
        slot = std::make_shared<Engine>(cloud(count));
        slot_key = key;
    }
    // The cast back is valid because this instantiation only ever stores an Engine in the slot.
    return *static_cast<const Engine *>(slot.get());
}

template <class Engine> void build(benchmark::State &state, std::size_t count) {
    // Fetched before the loop, so generating the cloud is not part of the build time.
    const std::vector<Point> &points = cloud(count);
    for (auto _ : state) {
        // The engine dies at the end of the iteration, so the reported time covers building and
        // destroying it.
        const Engine engine(points);
        benchmark::DoNotOptimize(&engine);
    }
    state.counters["points"] = static_cast<double>(count);
}

template <class Engine> void k_nearest(benchmark::State &state, std::size_t count, int k) {
    // A change of size or a first use builds the tree here, before timing begins.
    const Engine &engine = cached_engine<Engine>(count);
    const std::vector<Point> &q = queries();
    // Reused for all queries, so after the first few the vectors normally need no new memory and
    // the search dominates the time.
    std::vector<int> neighbors;
    std::vector<float> squared_distances;
    std::int64_t checksum = 0;
    for (auto _ : state) {
        for (const Point &p : q) {
            engine.find_closest_k_points(p, k, neighbors, squared_distances);
            // Using a result of each query keeps the work observable. back() needs a non-empty
            // result, hence k of at least 1. The sum is 64-bit because a million indices of up to
            // 10 million can add up to about 1e13.
            checksum += neighbors.back();
        }
    }
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(q.size()));
}

template <class Engine> void radius(benchmark::State &state, std::size_t count) {
    const Engine &engine = cached_engine<Engine>(count);
    const std::vector<Point> &q = queries();
    const float squared_radius = squared_radius_for_30(count);
    std::vector<int> neighbors;
    std::vector<float> squared_distances;
    std::int64_t hits = 0;
    for (auto _ : state) {
        for (const Point &p : q) {
            engine.find_points_in_range(p, squared_radius, neighbors, squared_distances);
            hits += static_cast<std::int64_t>(neighbors.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(q.size()));
    // A check on the radius: the average should lie somewhat below 30, since balls near the faces
    // of the cube are partly empty.
    state.counters["hits_per_query"] = static_cast<double>(hits) / static_cast<double>(state.iterations() * q.size());
}

// The NanoFLANN engine against nanoflann called directly, in alternating chunks of 10000 queries so that
// load changes on the machine hit both alike. Reports engine time / direct time per query kind.
void nanoflann_ratio(benchmark::State &state, std::size_t count) {
    const std::vector<Point> &points = cloud(count);
    // Both trees are built over the same points before timing and stay alive together, so this
    // benchmark needs memory for two.
    const DirectNanoflann direct(points);
    const tq::KdTreeSearch_NanoFLANN engine(points);
    const std::vector<Point> &q = queries();
    const float squared_radius = squared_radius_for_30(count);
    const std::size_t chunk = 10000;
    std::vector<int> neighbors;
    std::vector<float> squared_distances;
    // Indexed by query kind: 0 is the single nearest point, 1 the 16 nearest, 2 the radius query.
    double direct_seconds[3] = {0, 0, 0};
    double engine_seconds[3] = {0, 0, 0};
    // Both engines go through this same generic lambda and the same result vectors, so the loop,
    // the branch on kind and the clock reads weigh on both alike. It returns the seconds spent on
    // one chunk.
    auto run = [&](const auto &search, int kind, std::size_t begin) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = begin; i < begin + chunk; ++i) {
            if (kind == 2)
                search.find_points_in_range(q[i], squared_radius, neighbors, squared_distances);
            else
                search.find_closest_k_points(q[i], kind == 0 ? 1 : 16, neighbors, squared_distances);
            benchmark::DoNotOptimize(neighbors.data());
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        for (std::size_t begin = 0; begin + chunk <= q.size(); begin += chunk) {
            // Alternate which goes first: the second one finds the chunk's tree paths in cache.
            const bool direct_first = (begin / chunk) % 2 == 0;
            // The query kinds alternate within a chunk as well, so a slow spell of the machine is
            // spread over all three ratios.
            for (int kind = 0; kind < 3; ++kind) {
                if (direct_first)
                    direct_seconds[kind] += run(direct, kind, begin);
                engine_seconds[kind] += run(engine, kind, begin);
                if (!direct_first)
                    direct_seconds[kind] += run(direct, kind, begin);
            }
        }
    }
    // A ratio of 1 means equal speed; 1.2 means the engine took 20 percent longer than nanoflann
    // called directly.
    state.counters["knn1_ratio"] = engine_seconds[0] / direct_seconds[0];
    state.counters["knn16_ratio"] = engine_seconds[1] / direct_seconds[1];
    state.counters["radius30_ratio"] = engine_seconds[2] / direct_seconds[2];
}

template <class Engine> void register_engine(const std::string &name, std::size_t count) {
    const int iterations = 1;
    const std::string suffix = "/" + std::to_string(count);
    // The trailing arguments are stored and passed to the function after the state. The names have
    // the form kind/engine/count, for example knn16/Brok/1000000, which is what a filter is
    // matched against.
    benchmark::RegisterBenchmark(("build/" + name + suffix).c_str(), build<Engine>, count)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
    for (const int k : {1, 16}) {
        benchmark::RegisterBenchmark(("knn" + std::to_string(k) + "/" + name + suffix).c_str(), k_nearest<Engine>,
                                     count, k)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(iterations);
    }
    benchmark::RegisterBenchmark(("radius30/" + name + suffix).c_str(), radius<Engine>, count)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
}

} // namespace

int main(int argc, char **argv) {
    // Size is the outer loop, so the benchmarks of 1 million points come before those of 10
    // million and cloud() has to regenerate its points just once on the way.
    for (const std::size_t count : {std::size_t(1000000), std::size_t(10000000)}) {
        benchmark::RegisterBenchmark(("nanoflann_ratio/" + std::to_string(count)).c_str(), nanoflann_ratio, count)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        register_engine<DirectNanoflann>("nanoflann_direct", count);
        register_engine<tq::KdTreeSearch_NanoFLANN>("NanoFLANN", count);
        register_engine<tq::KdTreeSearch_Brok>("Brok", count);
        register_engine<tq::KdTreeSearch_ANN>("ANN", count);
        register_engine<tq::KdTreeSearch_FLANN>("FLANN", count);
    }
    // Initialize removes the flags it knows from argv, so whatever is left afterwards is a
    // mistyped or unknown option and ends the run with exit code 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
