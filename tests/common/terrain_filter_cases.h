#ifndef TESTS_COMMON_TERRAIN_FILTER_CASES_H
#define TESTS_COMMON_TERRAIN_FILTER_CASES_H

// Every terrain filter form with its settings for two point densities, shared by the accuracy test (sparse:
// 1 to 2 points per m^2) and the benchmark (dense: about 10 points per m^2, 3.5 of them ground).

#include <functional>
#include <string>
#include <vector>

#include <tavmar/algorithm/point_cloud_terrain_filter.h>

namespace tav_test {

enum class TerrainDensity { sparse, dense };

struct TerrainFilterRun {
    std::string name;
    std::function<void(tq::Filter &)> run;
};

// The default height threshold 0.3 unless a case sets its own.
inline std::vector<TerrainFilterRun> terrain_filter_runs(TerrainDensity density) {
    struct Case {
        const char *sparse_name;
        const char *dense_name;
        double sparse;        // the form's size (or count) at each density
        double dense;
        double threshold;     // 0: the filter's current one
        void (*run)(tq::Filter &, double);
    };
    static const Case cases[] = {
        {"gradient k 12", "gradient k 12", 12, 12, 0,
         [](tq::Filter &f, double k) { f.filterGradient(static_cast<int>(k)); }},
        {"gradient radius 2.5", "gradient radius 1 m", 2.5, 1.0, 0,
         [](tq::Filter &f, double r) { f.filterGradient(r); }},
        {"grid insert k 40", "grid insert k 40", 40, 40, 0,
         [](tq::Filter &f, double k) { f.filterGridInsert(static_cast<int>(k)); }},
        {"grid insert 8 m", "grid insert 4 m", 8.0, 4.0, 0, [](tq::Filter &f, double s) { f.filterGridInsert(s); }},
        {"grid insert 8..2 m", "grid insert 8..2 m (0.5)", 8.0, 8.0, 0.5,
         [](tq::Filter &f, double s) { f.filterGridInsert(s, 2.0, -3.0); }},
        {"morphology k 60", "morphology k 60", 60, 60, 0,
         [](tq::Filter &f, double k) { f.filterMorphology(static_cast<int>(k)); }},
        {"morphology 6 m", "morphology 4 m", 6.0, 4.0, 0, [](tq::Filter &f, double s) { f.filterMorphology(s); }},
        {"morphology 12..2 m", "morphology 12..2 m (0.4)", 12.0, 12.0, 0.4,
         [](tq::Filter &f, double s) { f.filterMorphology(s, 2.0, -2.0); }},
        {"morphology gradient 10 m", "morphology gradient 5 m (0.6)", 10.0, 5.0, 0.6,
         [](tq::Filter &f, double s) { f.filterMorphologyGradient(s); }},
    };
    const bool sparse = density == TerrainDensity::sparse;
    std::vector<TerrainFilterRun> runs;
    for (const Case &c : cases) {
        const double size = sparse ? c.sparse : c.dense;
        const double threshold = c.threshold;
        const auto run = c.run;
        runs.push_back({sparse ? c.sparse_name : c.dense_name, [size, threshold, run](tq::Filter &f) {
                            if (threshold > 0.0)
                                f.setHeightThreshold(threshold);
                            run(f, size);
                        }});
    }
    return runs;
}

} // namespace tav_test

#endif
