#ifndef BENCH_RANSAC_RANSAC_PEER_H
#define BENCH_RANSAC_RANSAC_PEER_H

#include <cstddef>
#include <vector>

#include <tests/algorithm/ransac_scene.h>

// The peer's detection with the same parameters as ours (absolute tolerances). Returns, per input point,
// the number of its shape (-1 for none) and sets the kind of every shape (0 plane ... 4 torus).
struct PeerParameters {
    std::size_t min_points;
    double epsilon;         // distance tolerance
    double cluster_epsilon; // bitmap cell size
    double normal_threshold;
    double probability; // overlook probability
    bool all_kinds;     // planes only, or all five kinds
};

std::vector<int> peer_detect(const tav_test::Scene &scene, const PeerParameters &parameters,
                             std::vector<int> *shape_kinds);

#endif
