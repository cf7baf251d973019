#include <application/tree_individualization.h>

#include <tavmar/core/point_cloud.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace tq {

TreeIndividualization::TreeIndividualization(PointCloud *cloud) : cloud_(cloud) {}

TreeIndividualization::~TreeIndividualization() {
    // Virtual destructor: the deleting call goes through the cloud's vtable, no link to the model library.
    delete cloud_;
    cloud_ = nullptr;
    std::vector<Vec<3, float>>().swap(points_);
}

std::vector<std::vector<Vec<3, float>>> TreeIndividualization::vertical_split_points() const {
    std::vector<std::vector<Vec<3, float>>> slices;
    const double thickness = slice_thickness_;
    if (points_.empty() || !(thickness > 0.0) || !std::isfinite(thickness))
        return slices;

    double z_min = 0.0, z_max = 0.0;
    bool any = false;
    for (const Vec<3, float> &p : points_) {
        if (!std::isfinite(p.z))
            continue;
        z_min = any ? std::min<double>(z_min, p.z) : p.z;
        z_max = any ? std::max<double>(z_max, p.z) : p.z;
        any = true;
    }
    if (!any)
        return slices;

    // At least one slice, so that points at zmax (and a cloud of one height) have a list to go to.
    const double count = std::max(1.0, std::ceil((z_max - z_min) / thickness));
    if (count > INT_MAX)
        return slices;
    const int slice_count = static_cast<int>(count);
    try {
        slices.resize(static_cast<std::size_t>(slice_count));
    } catch (const std::bad_alloc &) {
        return {};
    }

    for (const Vec<3, float> &p : points_) {
        if (!std::isfinite(p.z))
            continue;
        const double k = std::floor((p.z - z_min) / thickness);
        slices[static_cast<std::size_t>(std::min(k, count - 1.0))].push_back(p);
    }
    return slices;
}

} // namespace tq
