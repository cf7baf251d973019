// RANSAC primitive detection on synthetic scenes of 1 million points:
//   Planes: 20 planes of 40,000 points (20 x 20 m, 1 cm noise) and 20 % uniform outliers in a 100 m cube.
//   Mixed: 4 each of planes, spheres, cylinders, cones and tori, 40,000 points each, and 20 % outliers.
// Counters, over the iterations (each with its own seed): shapes found, mean and smallest recall and mean
// precision of the points per true primitive
// (the detected shape holding most of its points); for the mixed scene also the mean recall per kind
// (counting only a shape of the right kind). With TAV_BUILD_PEER_BENCH the same run times CGAL's
// efficient RANSAC with the same absolute parameters.
//   bench_ransac [--benchmark_filter=Planes|Mixed]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <tavmar/algorithm/point_cloud_ransac.h>
#include <tavmar/algorithm/shape_detection/random.h>
#include <tavmar/core/point_cloud.h>

#include <tests/algorithm/ransac_scene.h>

#ifdef TAV_RANSAC_PEER
#include "ransac_peer.h"
#endif

namespace {

using tav_test::Scene;
using tav_test::SceneBuilder;
using tav_test::Vec3;

// Builds two seeded scenes, runs a detector three times on each and scores the labels it gives the
// points against the primitives that generated them. Both detectors deliver the same form: one
// shape number per scene point, -1 for none, and one kind per shape. score() compares them with
// the truth by index, so labels must keep the order of scene.points. ScoreSum then combines the
// iterations and report() publishes them as counters.
constexpr std::size_t kPoints = 1000000;
// The distances are absolute. run_ours() divides them by the extent of the cloud, while run_peer()
// passes them on unchanged.
constexpr float kEpsilon = 0.05f; // metres
constexpr float kCellSize = 0.5f; // metres
constexpr float kNormalThreshold = 0.9f;
constexpr unsigned kMinPoints = 1000;
constexpr float kProbability = 0.01f;

// The scene is built on the first call and shared by later benchmarks. Callers fetch it before
// their timing loop, so building it is not measured.
const Scene &planes_scene() {
    static const Scene scene = [] {
        SceneBuilder b(20261217u, 0.01f);
        // 1,000,000 * 8 / 10 gives 800,000 inliers, or 40,000 for each of the 20 planes, which
        // leaves 200,000 outliers.
        const std::size_t inliers = kPoints * 8 / 10;
        for (int i = 0; i < 20; ++i) {
            const Vec3 c(10 + 80 * b.uniform(), 10 + 80 * b.uniform(), 10 + 80 * b.uniform());
            b.plane(c, b.random_direction(), 20, 20, inliers / 20);
        }
        b.outliers(Vec3(0, 0, 0), Vec3(100, 100, 100), kPoints - inliers);
        return b.take();
    }();
    return scene;
}

const Scene &mixed_scene() {
    static const Scene scene = [] {
        SceneBuilder b(20261218u, 0.01f);
        // 800,000 inliers over 20 shapes give 40,000 each. The outlier count below is taken from
        // 20 * each, so a division that truncates would still leave kPoints in total.
        const std::size_t each = kPoints * 8 / 10 / 20;
        for (int i = 0; i < 20; ++i) {
            // one shape per cell of a 5 x 4 grid of 20 m cells
            const Vec3 c(10.0f + 20.0f * static_cast<float>(i % 5), 12.5f + 25.0f * static_cast<float>(i / 5),
                         30.0f + 40.0f * b.uniform());
            // With draws from 0 to 1, the x and y parts stay within 0.15 of zero against a z of 1,
            // so the axis leans at most about 12 degrees from the vertical.
            const Vec3 axis = tav_test::unit(Vec3(0.3f * (b.uniform() - 0.5f), 0.3f * (b.uniform() - 0.5f), 1.0f));
            // i % 5 picks both the grid column and the kind, so each column holds four shapes of
            // one kind. For i = 7 that is a cylinder at x = 50, y = 37.5.
            switch (i % 5) {
            case 0:
                b.plane(c, b.random_direction(), 14, 14, each);
                break;
            case 1:
                b.sphere(c, 5.0f, each);
                break;
            case 2:
                b.cylinder(c - axis * 7.5f, axis, 3.0f, 15.0f, each);
                break;
            case 3:
                b.cone(c - axis * 8.0f, axis, 0.4f, 3.0f, 15.0f, each);
                break;
            default:
                b.torus(c, axis, 6.0f, 2.0f, each);
                break;
            }
        }
        b.outliers(Vec3(0, 0, 0), Vec3(100, 100, 100), kPoints - 20 * each);
        return b.take();
    }();
    return scene;
}

// min_recall starts at 1, the highest possible recall, so that std::min can only lower it; the
// other values are built up from 0. kind_recall is indexed by kind, from 0 for a plane to 4 for a
// torus.
struct Score {
    std::size_t shapes = 0;
    double mean_recall = 0, min_recall = 1, mean_precision = 0;
    double kind_recall[5] = {0, 0, 0, 0, 0};
};

// Counts how many points each primitive shares with each detected shape, then matches every
// primitive to the shape holding most of its points. If 30,000 of 40,000 points lie in a shape of
// 50,000, recall is 0.75 and precision 0.6. One shape may be the best match of several primitives,
// which shows as lower precision.
Score score(const Scene &scene, const std::vector<int> &labels, const std::vector<int> &shape_kinds) {
    Score s;
    int count = 0;
    // Shapes are numbered from 0, so the highest label plus one is their count; if every label is
    // -1 the count is 0.
    for (const int l : labels)
        count = std::max(count, l + 1);
    s.shapes = static_cast<std::size_t>(count);
    std::vector<std::size_t> shape_sizes(static_cast<std::size_t>(count), 0);
    std::vector<std::vector<std::size_t>> overlap(scene.sizes.size(), std::vector<std::size_t>(shape_sizes.size(), 0));
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i] < 0)
            continue;
        ++shape_sizes[static_cast<std::size_t>(labels[i])];
        // Outliers have a negative primitive. They add to the size of the shape that took them but
        // to no overlap, and so lower its precision.
        if (scene.points[i].primitive >= 0)
            ++overlap[static_cast<std::size_t>(scene.points[i].primitive)][static_cast<std::size_t>(labels[i])];
    }
    for (std::size_t p = 0; p < scene.sizes.size(); ++p) {
        // The strict comparison below keeps the lowest-numbered shape on a tie. best stays 0 when
        // no shape holds a point of this primitive.
        std::size_t best = 0, best_shape = 0;
        for (std::size_t k = 0; k < shape_sizes.size(); ++k)
            if (overlap[p][k] > best) {
                best = overlap[p][k];
                best_shape = k;
            }
        const double recall = static_cast<double>(best) / static_cast<double>(scene.sizes[p]);
        // The test on best also avoids reading shape_sizes[0] when nothing was detected and the
        // vector is empty.
        const double precision = best ? static_cast<double>(best) / static_cast<double>(shape_sizes[best_shape]) : 0.0;
        s.mean_recall += recall / static_cast<double>(scene.sizes.size());
        s.mean_precision += precision / static_cast<double>(scene.sizes.size());
        s.min_recall = std::min(s.min_recall, recall);
        const int kind = scene.kinds[p];
        // A match of the wrong kind still counts in the overall recall but adds 0 here.
        double per_kind = 0;
        if (best && best_shape < shape_kinds.size() && shape_kinds[best_shape] == kind)
            per_kind = recall;
        // Dividing by the number of primitives of this kind turns the sum into a mean: recalls of
        // 0.9, 0.9, 0.8 and 0 give 0.65. The count is at least 1, since primitive p is itself
        // included.
        const double of_kind = static_cast<double>(std::count(scene.kinds.begin(), scene.kinds.end(), kind));
        s.kind_recall[kind] += per_kind / of_kind;
    }
    return s;
}

void report(benchmark::State &state, const Score &s, bool all_kinds) {
    state.counters["shapes"] = static_cast<double>(s.shapes);
    state.counters["recall_mean"] = s.mean_recall;
    state.counters["recall_min"] = s.min_recall;
    state.counters["precision_mean"] = s.mean_precision;
    if (!all_kinds)
        return;
    const char *names[5] = {"recall_plane", "recall_sphere", "recall_cylinder", "recall_cone", "recall_torus"};
    for (int k = 0; k < 5; ++k)
        state.counters[names[k]] = s.kind_recall[k];
}

// The mean of the scores of all iterations.
struct ScoreSum {
    Score sum;
    int runs = 0;
    void add(const Score &s) {
        sum.shapes += s.shapes;
        sum.mean_recall += s.mean_recall;
        // This is the smallest recall over all iterations, not a sum, and mean() therefore leaves
        // it undivided. The first run replaces the starting value.
        sum.min_recall = runs == 0 ? s.min_recall : std::min(sum.min_recall, s.min_recall);
        sum.mean_precision += s.mean_precision;
        for (int k = 0; k < 5; ++k)
            sum.kind_recall[k] += s.kind_recall[k];
        ++runs;
    }
    Score mean() const {
        Score m = sum;
        // This is an integer division: 20, 21 and 21 shapes are reported as 20. std::max keeps the
        // divisor from being zero.
        m.shapes = sum.shapes / static_cast<std::size_t>(std::max(runs, 1));
        m.mean_recall /= runs;
        m.mean_precision /= runs;
        for (double &r : m.kind_recall)
            r /= runs;
        return m;
    }
};

// Only detect() is timed. Each iteration gets a fresh cloud and detector, because the results are
// written into the cloud as vertex properties.
void run_ours(benchmark::State &state, const Scene &scene, bool all_kinds) {
    std::vector<int> labels, kinds;
    ScoreSum scores;
    std::uint32_t seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto cloud = scene.cloud();
        const auto &box = cloud->bounding_box();
        float extent = 0;
        for (std::size_t a = 0; a < 3; ++a)
            extent = std::max(extent, box.range(a));
        // Iterations use seeds 1, 2, 3 and so on, so they differ from each other but repeat from
        // run to run. The fixed seed is cleared after the loop so that it does not carry over.
        shape_detection::SetFixedDetectionSeed(seed++);
        tq::PrimitivesRansac ransac;
        ransac.add_primitive_type(tq::PrimitivesRansac::PLANE);
        if (all_kinds) {
            ransac.add_primitive_type(tq::PrimitivesRansac::SPHERE);
            ransac.add_primitive_type(tq::PrimitivesRansac::CYLINDER);
            ransac.add_primitive_type(tq::PrimitivesRansac::CONE);
            ransac.add_primitive_type(tq::PrimitivesRansac::TORUS);
        }
        state.ResumeTiming();
        // detect() gets its distances as fractions of the longest box side: for an extent of 100
        // m, 0.05 m becomes 0.0005 and 0.5 m becomes 0.005.
        ransac.detect(cloud.get(), kMinPoints, kEpsilon / extent, kCellSize / extent, kNormalThreshold, kProbability);
        state.PauseTiming();
        labels = cloud->get_vertex_property<int>("v:primitive_index").vector();
        const auto types = cloud->get_vertex_property<int>("v:primitive_type").vector();
        // The size is the highest label plus one, hence 0 when nothing was found. Each labelled
        // point then writes its type to its shape's entry. score() compares these numbers directly
        // with the scene's kinds, so both must use the same numbering.
        kinds.assign(static_cast<std::size_t>(*std::max_element(labels.begin(), labels.end()) + 1), -1);
        for (std::size_t i = 0; i < labels.size(); ++i)
            if (labels[i] >= 0)
                kinds[static_cast<std::size_t>(labels[i])] = types[i];
        scores.add(score(scene, labels, kinds));
        state.ResumeTiming();
    }
    shape_detection::ClearFixedDetectionSeed();
    report(state, scores.mean(), all_kinds);
}

void Planes_Tarnwick(benchmark::State &state) {
    run_ours(state, planes_scene(), false);
}
// The iteration count is fixed at three for all benchmarks here, so each mean covers the same
// number of runs.
BENCHMARK(Planes_Tarnwick)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
void Mixed_Tarnwick(benchmark::State &state) {
    run_ours(state, mixed_scene(), true);
}
BENCHMARK(Mixed_Tarnwick)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

#ifdef TAV_RANSAC_PEER
// The timed span is the whole of peer_detect(), including the copy of the scene into CGAL's types
// and the building of the labels; only the scoring is excluded.
void run_peer(benchmark::State &state, const Scene &scene, bool all_kinds) {
    std::vector<int> labels, kinds;
    // The values are matched to the fields of PeerParameters by position, so a change of order
    // there has to be repeated here.
    const PeerParameters p{kMinPoints, kEpsilon, kCellSize, kNormalThreshold, kProbability, all_kinds};
    ScoreSum scores;
    for (auto _ : state) {
        labels = peer_detect(scene, p, &kinds);
        state.PauseTiming();
        scores.add(score(scene, labels, kinds));
        state.ResumeTiming();
    }
    report(state, scores.mean(), all_kinds);
}

void Planes_CGAL(benchmark::State &state) {
    run_peer(state, planes_scene(), false);
}
BENCHMARK(Planes_CGAL)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
void Mixed_CGAL(benchmark::State &state) {
    run_peer(state, mixed_scene(), true);
}
BENCHMARK(Mixed_CGAL)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
#endif

} // namespace

BENCHMARK_MAIN();
