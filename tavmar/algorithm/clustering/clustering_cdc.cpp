/*
 * Builds the record list from the cloud at construction and lengthens it by later point vectors;
 * both go through one helper that appends and never clears, so repeated calls accumulate.
 */
#include <tavmar/algorithm/clustering/clustering_cdc.h>

#include <limits>
#include <utility>

#include <tavmar/core/point_cloud.h>

namespace tq {

namespace {

void append_points(const std::vector<Vec<3, float>> &points, std::vector<ClusteringCdc::CdcPt> &list) {
    list.reserve(list.size() + points.size());
    for (const Vec<3, float> &p : points)
        list.push_back({p.x, p.y, p.z, -1, std::numeric_limits<float>::max(), {0, 0}});
}

} // namespace

ClusteringCdc::ClusteringCdc(std::shared_ptr<PointCloud> cloud) : Clustering(std::move(cloud)) {
    // A null cloud is accepted and leaves the list empty.
    if (cloud_)
        append_points(cloud_->points(), cdc_pts_);
}

void ClusteringCdc::set_cdc_points(std::vector<Vec<3, float>> &points) {
    append_points(points, cdc_pts_);
}

} // namespace tq
