/*
 * Grows density clusters over records copied from a cloud, with a best-first search driven by a
 * priority queue. The outer loop of run_optics takes unprocessed points in index order; each core
 * point found there opens a new number, and the queue then hands out the closest reachable point
 * until it is drained. Range queries fill one shared neighbour buffer, which the core distance and
 * then the update read before the next query overwrites it. Processed flags persist, so after a
 * full run another one visits only records added since.
 */
#include <tavmar/algorithm/clustering/clustering_optics.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <utility>

#include <tavmar/core/point_cloud.h>
#include <tavmar/tools/kdtree/kdtree_search_nanoflann.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

using Point = Vec<3, float>;

// Set and tested by exact equality, which works because the value is assigned and not computed.
constexpr double undefined = std::numeric_limits<double>::max();

void append_points(const std::vector<Point> &points, std::vector<ClusteringOptics::OpticsPt> &list) {
    list.reserve(list.size() + points.size());
    for (const Point &p : points)
        list.push_back({p.x, p.y, p.z, -1, undefined, false});
}

// Coordinate differences in float, their squares summed in double.
double distance(const ClusteringOptics::OpticsPt &a, const ClusteringOptics::OpticsPt &b) {
    const double dx = static_cast<double>(a.x - b.x);
    const double dy = static_cast<double>(a.y - b.y);
    const double dz = static_cast<double>(a.z - b.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

ClusteringOptics::ClusteringOptics(std::vector<Point> &&points, float eps, float eps_prime, int min_pts)
    : Clustering(std::move(points)), eps_(eps), eps_prime_(eps_prime), min_pts_(min_pts) {}

ClusteringOptics::ClusteringOptics(std::shared_ptr<PointCloud> cloud)
    : ClusteringOptics(std::move(cloud), 0.0f, 0.0f, 0) {}

ClusteringOptics::ClusteringOptics(std::shared_ptr<PointCloud> cloud, float eps, float eps_prime, int min_pts)
    : Clustering(std::move(cloud)), eps_(eps), eps_prime_(eps_prime), min_pts_(min_pts) {
    // The parameter has been moved from, so the base's member is tested; a null cloud leaves the
    // list empty.
    if (cloud_)
        append_points(cloud_->points(), optics_pts_);
}

void ClusteringOptics::set_parameters(float eps, float eps_prime, int min_pts) {
    eps_ = eps;
    eps_prime_ = eps_prime;
    min_pts_ = min_pts;
}

void ClusteringOptics::set_points(std::vector<Point> &points) {
    append_points(points, optics_pts_);
}

double ClusteringOptics::compute_core_distance(int center, const std::vector<int> &neighbors, int min_pts) {
    if (static_cast<long long>(neighbors.size()) < min_pts)
        return undefined;
    const OpticsPt &o = optics_pts_[static_cast<std::size_t>(center)];
    distances_.clear();
    for (const int j : neighbors)
        distances_.push_back(distance(o, optics_pts_[static_cast<std::size_t>(j)]));
    // With min_pts 3 and distances 0, 0.5, 0.2, 0.9 the iterator is at offset 2 and the partial
    // sort puts 0.5 there. Only the scratch list is reordered; the neighbours keep their order for
    // update.
    const auto nth = distances_.begin() + (min_pts - 1);
    std::nth_element(distances_.begin(), nth, distances_.end());
    return *nth;
}

void ClusteringOptics::update(int center, const std::vector<int> &neighbors, double core_distance, int cluster,
                              SeedQueue &seeds) {
    const OpticsPt &o = optics_pts_[static_cast<std::size_t>(center)];
    for (const int j : neighbors) {
        OpticsPt &q = optics_pts_[static_cast<std::size_t>(j)];
        if (q.processed)
            continue;
        // The core distance is a floor: with core 0.5 a neighbour at 0.2 gets 0.5, which an
        // eps_prime of 0.4 turns into label 0.
        const double reachability = std::max(distance(o, q), core_distance);
        // Only a strict drop counts, so an equal value is not queued twice. A label of 0 can still
        // become the cluster number when a nearer core point is found.
        if (q.reachability != undefined && !(reachability < q.reachability))
            continue;
        q.reachability = reachability;
        q.label = reachability <= eps_prime_ ? cluster : 0;
        // Lazy key update: the new entry comes out first; the stale one is skipped as processed.
        seeds.push({reachability, j});
    }
}

void ClusteringOptics::run_optics(float eps, float eps_prime, int min_pts) {
    eps_ = eps;
    eps_prime_ = eps_prime;
    min_pts_ = min_pts;
    if (!cloud_) {
        LOG(ERROR) << "ClusteringOptics: no point cloud to order";
        return;
    }
    // compute_core_distance takes the element at offset min_pts - 1, which must not fall before
    // the start of the list.
    if (min_pts < 1) {
        LOG(ERROR) << "ClusteringOptics: min_pts = " << min_pts << " refused, it must be at least 1";
        return;
    }

    const KdTreeSearch_NanoFLANN kdtree(cloud_.get());
    const float squared_eps = static_cast<float>(eps_ * eps_);
    // The tree indexes the cloud's positions; points appended beyond them are never neighbours.
    const std::size_t indexed = std::min(optics_pts_.size(), cloud_->points().size());
    std::vector<int> neighbors;
    const auto neighborhood = [&](const OpticsPt &p) {
        kdtree.find_points_in_range(Point(p.x, p.y, p.z), squared_eps, neighbors);
        // If the cloud holds more positions than there are records, the tree can return indices
        // past the end of optics_pts_.
        neighbors.erase(std::remove_if(neighbors.begin(), neighbors.end(),
                                       [indexed](int j) { return static_cast<std::size_t>(j) >= indexed; }),
                        neighbors.end());
    };
    SeedQueue seeds;
    int cluster = 0;
    for (std::size_t i = 0; i < optics_pts_.size(); ++i) {
        if (optics_pts_[i].processed)
            continue;
        const int p = static_cast<int>(i);
        neighborhood(optics_pts_[i]);
        // Set before update, since a point that lies in its own neighbourhood would otherwise
        // queue itself.
        optics_pts_[i].processed = true;
        const double core = compute_core_distance(p, neighbors, min_pts);
        if (core == undefined) {
            // Being processed already, this point is skipped when later core points update their
            // neighbours, and keeps 0.
            optics_pts_[i].label = 0;
            continue;
        }
        ++cluster;
        optics_pts_[i].label = cluster;
        seeds = SeedQueue();
        update(p, neighbors, core, cluster, seeds);
        while (!seeds.empty()) {
            const int q = seeds.top().index;
            seeds.pop();
            OpticsPt &pt = optics_pts_[static_cast<std::size_t>(q)];
            if (pt.processed)
                continue;
            pt.processed = true;
            neighborhood(pt);
            const double core_q = compute_core_distance(q, neighbors, min_pts);
            // A point that is not core keeps the label it was given when queued but extends the
            // cluster no further.
            if (core_q != undefined)
                update(q, neighbors, core_q, cluster, seeds);
        }
    }
    done_ = true;
}

void ClusteringOptics::run_optics_omp(float eps, float eps_prime, int min_pts) {
    run_optics(eps, eps_prime, min_pts);
}

std::vector<std::vector<int>> ClusteringOptics::extract_cluster_by_id() const {
    std::map<int, std::vector<int>> by_label;
    for (std::size_t i = 0; i < optics_pts_.size(); ++i) {
        if (optics_pts_[i].label != 0)
            by_label[optics_pts_[i].label].push_back(static_cast<int>(i));
    }
    std::vector<std::vector<int>> clusters;
    clusters.reserve(by_label.size());
    for (auto &entry : by_label)
        clusters.push_back(std::move(entry.second));
    return clusters;
}

} // namespace tq
