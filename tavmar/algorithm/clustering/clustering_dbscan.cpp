/*
 * Grows density clusters over a list of labelled points. The main loop takes points in list order,
 * asks a kd-tree built on the cloud for the neighbourhood of each unvisited one, and either marks
 * it noise or hands it to a breadth-first expansion that labels everything reachable before the
 * loop moves on. Neighbour indices come from the cloud but address the record list, so the two
 * must hold the same points in the same order.
 */
#include <tavmar/algorithm/clustering/clustering_dbscan.h>

#include <cstddef>
#include <utility>

#include <tavmar/core/point_cloud.h>
#include <tavmar/tools/kdtree/kdtree_search_nanoflann.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

using Point = Vec<3, float>;

void append_points(const std::vector<Point> &points, std::vector<ClusteringDbscan::DbscanPt> &list) {
    list.reserve(list.size() + points.size());
    for (const Point &p : points)
        list.push_back({p.x, p.y, p.z, -1});
}

} // namespace

ClusteringDbscan::ClusteringDbscan(std::vector<Point> &&points, float eps, int min_pts)
    : Clustering(std::move(points)), eps_(eps), min_pts_(min_pts) {
    append_points(points_, dbscan_pts_);
}

ClusteringDbscan::ClusteringDbscan(std::shared_ptr<PointCloud> cloud) : ClusteringDbscan(std::move(cloud), 0.0f, 0) {}

ClusteringDbscan::ClusteringDbscan(std::shared_ptr<PointCloud> cloud, float eps, int min_pts)
    : Clustering(std::move(cloud)), eps_(eps), min_pts_(min_pts) {
    if (cloud_)
        append_points(cloud_->points(), dbscan_pts_);
}

void ClusteringDbscan::set_parameters(float eps, int min_pts) {
    eps_ = eps;
    min_pts_ = min_pts;
}

void ClusteringDbscan::set_dbscan_points(std::vector<Point> points) {
    append_points(points, dbscan_pts_);
}

void ClusteringDbscan::expand_cluster(std::size_t seed, const std::vector<int> &seed_neighbors, int cluster,
                                      std::vector<int> &seeds, std::vector<bool> &queued, const KdTreeSearch &kdtree,
                                      float squared_eps) {
    dbscan_pts_[seed].label = cluster;
    // Only unvisited points enter the list, each once: a visited or repeated one would be skipped anyway.
    const auto enqueue = [&](const std::vector<int> &candidates) {
        for (const int j : candidates) {
            const std::size_t index = static_cast<std::size_t>(j);
            // The bounds test covers a list shorter than the cloud. A noise label of 0 fails the
            // last test too, which is why noise is not absorbed by a later cluster.
            if (index < dbscan_pts_.size() && !queued[index] && dbscan_pts_[index].label == -1) {
                queued[index] = true;
                seeds.push_back(j);
            }
        }
    };
    seeds.clear();
    enqueue(seed_neighbors);
    std::vector<int> neighbors;
    // The list grows while it is walked, so the loop uses an index and reads size() each time;
    // push_back could invalidate an iterator.
    for (std::size_t pos = 0; pos < seeds.size(); ++pos) {
        DbscanPt &pt = dbscan_pts_[static_cast<std::size_t>(seeds[pos])];
        if (pt.label != -1)
            continue;
        pt.label = cluster;
        kdtree.find_points_in_range(Point(pt.x, pt.y, pt.z), squared_eps, neighbors);
        // With min_pts 4, a point with 3 neighbours, itself included, keeps the cluster label but
        // passes nothing on. The signed cast keeps a negative min_pts from becoming a huge
        // unsigned number.
        if (static_cast<long long>(neighbors.size()) >= min_pts_)
            enqueue(neighbors);
    }
}

void ClusteringDbscan::dbscan(double eps, int min_pts) {
    eps_ = static_cast<float>(eps);
    min_pts_ = min_pts;
    if (!cloud_) {
        LOG(INFO) << "The input points is empty.";
        return;
    }
    if (dbscan_pts_.empty())
        append_points(cloud_->points(), dbscan_pts_);

    const KdTreeSearch_NanoFLANN kdtree(cloud_.get());
    const float squared_eps = eps_ * eps_;
    std::vector<int> neighbors;
    std::vector<int> seeds;
    // Needs no clearing between clusters, because each queued point is labelled before its
    // expansion returns.
    std::vector<bool> queued(dbscan_pts_.size(), false);
    int cluster = 1;
    for (std::size_t i = 0; i < dbscan_pts_.size(); ++i) {
        if (dbscan_pts_[i].label != -1)
            continue;
        const DbscanPt &pt = dbscan_pts_[i];
        kdtree.find_points_in_range(Point(pt.x, pt.y, pt.z), squared_eps, neighbors);
        if (static_cast<long long>(neighbors.size()) < min_pts_) {
            dbscan_pts_[i].label = 0;
            continue;
        }
        expand_cluster(i, neighbors, cluster, seeds, queued, kdtree, squared_eps);
        ++cluster;
    }
    LOG(INFO) << "DBSCAN clustering done.";
}

} // namespace tq
