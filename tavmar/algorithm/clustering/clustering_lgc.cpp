/*
 * Computes for the points a mass from neighbour distances, a force vector from the masses around
 * them, and two centrality values from the vectors around them. The public compute methods forward
 * to one driver, which first runs earlier stages not yet done, then searches a kd-tree over the
 * cloud and hands each cleaned neighbour list to a per-point formula. The stages communicate
 * through the record list, whose order must match the cloud because neighbour indices address it.
 * The average-distance methods are separate: they read the cloud directly and leave the records
 * untouched.
 */
#include <tavmar/algorithm/clustering/clustering_lgc.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include <tavmar/core/point_cloud.h>
#include <tavmar/tools/kdtree/kdtree_search_brok.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

using Point = Vec<3, float>;

constexpr uint8_t isolated_flag = 1;
const char *const not_initialized = "The [PointCloud] object is not initialized.";
const char *const not_initialized_1 = "The [PointCloud] object is not initialized";

void append_points(const std::vector<Point> &points, std::vector<ClusteringLgc::LgcPt> &list) {
    const float none = std::numeric_limits<float>::max();
    list.reserve(list.size() + points.size());
    for (const Point &p : points)
        list.push_back({p.x, p.y, p.z, 0.0f, {0.0f, 0.0f, 0.0f}, none, none, -1, {0, 0, 0, 0}});
}

Point position(const ClusteringLgc::LgcPt &pt) {
    return Point(pt.x, pt.y, pt.z);
}

Point lrf_of(const ClusteringLgc::LgcPt &pt) {
    return Point(pt.lrf[0], pt.lrf[1], pt.lrf[2]);
}

// v / |v|, or zero when |v| is at most the smallest normal float or not finite.
Point unit(const Point &v) {
    const float len = v.length();
    // A NaN length fails the first comparison and an infinite one the second, so callers get
    // either a direction or an exact zero they can test for.
    if (!(len > FLT_MIN) || !std::isfinite(len))
        return Point(0.0f, 0.0f, 0.0f);
    return v / len;
}

// s · v where a zero component stays zero, so an infinite s gives no NaN.
Point scale(float s, const Point &v) {
    Point r;
    for (int c = 0; c < 3; ++c)
        r[c] = v[c] == 0.0f ? 0.0f : s * v[c];
    return r;
}

// a · b in double where a zero factor contributes nothing.
double dot_nonzero(const Point &a, const Point &b) {
    double sum = 0.0;
    for (int c = 0; c < 3; ++c) {
        // Infinity times zero would be NaN and spoil the whole sum. Products are rounded in float;
        // only the sum runs in double.
        if (a[c] != 0.0f && b[c] != 0.0f)
            sum += static_cast<double>(a[c] * b[c]);
    }
    return sum;
}

// Drops the query point from its own result, by index (the first entry when it is not there), and any
// index beyond the point list.
void drop_self(std::size_t self, std::size_t list_size, std::vector<int> &neighbors, std::vector<float> &dist2s) {
    std::size_t skip = 0;
    // A coincident point also has distance 0 and may be listed first, so the index decides, not
    // the distance or the place in the list.
    for (std::size_t j = 0; j < neighbors.size(); ++j) {
        if (static_cast<std::size_t>(neighbors[j]) == self) {
            skip = j;
            break;
        }
    }
    // Compacts both arrays in step. With self 7, neighbours 7, 3, 9 and a list of 9 records, only
    // 3 remains: 7 is skipped and 9 is out of bounds.
    std::size_t out = 0;
    for (std::size_t j = 0; j < neighbors.size(); ++j) {
        if (j == skip || static_cast<std::size_t>(neighbors[j]) >= list_size)
            continue;
        neighbors[out] = neighbors[j];
        dist2s[out] = dist2s[j];
        ++out;
    }
    neighbors.resize(out);
    dist2s.resize(out);
}

} // namespace

ClusteringLgc::ClusteringLgc(std::vector<Point> &&points) : Clustering(std::move(points)) {
    append_points(points_, lgc_pts_);
}

ClusteringLgc::ClusteringLgc(std::shared_ptr<PointCloud> cloud) : Clustering(std::move(cloud)) {
    if (cloud_)
        append_points(cloud_->points(), lgc_pts_);
}

void ClusteringLgc::set_lgc_points(std::vector<Point> &points) {
    append_points(points, lgc_pts_);
}

// Fills one quantity of point i from neighbours that already exclude it. The driver passes at
// least one, so the division by count does not meet zero.
void ClusteringLgc::compute_point(Quantity quantity, Kind kind, int k, std::size_t i, const std::vector<int> &neighbors,
                                  const std::vector<float> &dist2s) {
    LgcPt &pt = lgc_pts_[i];
    const Point p = position(pt);
    const std::size_t count = neighbors.size();
    switch (quantity) {
    case Quantity::mass: {
        // Neighbours at 1 m and 3 m give 1 / (1 + 3) = 0.25, so close surroundings mean a large
        // mass. If all neighbours coincide with the point, the sum is 0 and the mass infinite,
        // which scale and dot_nonzero are built to bear.
        float sum = 0.0f;
        for (const float d2 : dist2s)
            sum += std::sqrt(d2);
        pt.mass = static_cast<float>(1.0 / static_cast<double>(sum));
        break;
    }
    case Quantity::mass_1: {
        // Here the squares are summed and the root is taken once: 3 m and 4 m give 1 / sqrt(25) =
        // 0.2. This variant also clears the isolation mark, which the plain mass leaves alone.
        float sum = 0.0f;
        for (const float d2 : dist2s)
            sum += d2;
        pt.mass = 1.0f / std::sqrt(sum);
        pt.flags[1] = 0;
        break;
    }
    case Quantity::lrf: {
        // Coincident neighbours have no direction and exert no force.
        Point force(0.0f, 0.0f, 0.0f);
        for (std::size_t j = 0; j < count; ++j) {
            const LgcPt &q = lgc_pts_[static_cast<std::size_t>(neighbors[j])];
            const Point u = unit(position(q) - p);
            // The test also keeps coincident points from dividing by a squared distance of 0. A
            // neighbour of mass 2 at 2 m pulls with 2 / 4 = 0.5 towards itself.
            if (u.length2() > 0.0f)
                force += scale(q.mass / dist2s[j], u);
        }
        // A k search scales by the requested k even if fewer neighbours were found; a radius
        // search scales by the number found.
        const float factor = static_cast<float>(kind == Kind::knn ? static_cast<std::size_t>(k) : count);
        const Point lrf = scale(factor * pt.mass, force);
        for (int c = 0; c < 3; ++c)
            pt.lrf[c] = lrf[c];
        break;
    }
    case Quantity::ce_co: {
        const Point lrf = lrf_of(pt);
        const Point e = unit(lrf);
        double ce = 0.0;
        double co = 0.0;
        // ce averages the cosine between the vector of this point and the directions from its
        // neighbours to it: -1 when all neighbours lie ahead along the vector, 1 when all lie
        // behind. A zero or infinite vector makes e zero and ce 0. co is a plain sum, so it grows
        // with the neighbour count.
        for (std::size_t j = 0; j < count; ++j) {
            const LgcPt &q = lgc_pts_[static_cast<std::size_t>(neighbors[j])];
            ce += static_cast<double>(dot(unit(p - position(q)), e));
            co += dot_nonzero(lrf, lrf_of(q));
        }
        pt.ce = static_cast<float>(ce / static_cast<double>(count));
        pt.co = static_cast<float>(co);
        break;
    }
    }
}

// On a null cloud or a refused parameter this logs and returns with records and done flags
// unchanged; callers get no other sign.
void ClusteringLgc::compute(Quantity quantity, Kind kind, int k, float radius) {
    if (!cloud_) {
        LOG(ERROR) << not_initialized;
        return;
    }
    if (kind == Kind::knn && k < 1) {
        LOG(ERROR) << "ClusteringLgc: k = " << k << " refused, k must be at least 1";
        return;
    }
    // Negated so that a NaN radius is refused as well; 0 passes.
    if (kind == Kind::radius && !(radius >= 0.0f)) {
        LOG(ERROR) << "ClusteringLgc: radius " << radius << " refused, it must not be negative";
        return;
    }
    if (lgc_pts_.empty())
        append_points(cloud_->points(), lgc_pts_);
    // The later stages read values of neighbours, not just of the point itself, so an earlier
    // stage must finish for the whole list before the loop below starts. A stage already done is
    // reused whatever k, radius or mass variant produced it; to change the neighbourhood
    // throughout, recompute the stages in order.
    if ((quantity == Quantity::lrf || quantity == Quantity::ce_co) && !mass_done_)
        compute(Quantity::mass, kind, k, radius);
    if (quantity == Quantity::ce_co && !lrf_done_)
        compute(Quantity::lrf, kind, k, radius);

    const KdTreeSearch_Brok kdtree(cloud_.get());
    std::vector<int> neighbors;
    std::vector<float> dist2s;
    for (std::size_t i = 0; i < lgc_pts_.size(); ++i) {
        LgcPt &pt = lgc_pts_[i];
        neighbors.clear();
        dist2s.clear();
        // One more than k is requested because the point is expected among its own closest points;
        // drop_self then leaves k.
        if (kind == Kind::knn)
            kdtree.find_closest_k_points(position(pt), k + 1, neighbors, dist2s);
        else
            kdtree.find_points_in_range(position(pt), radius * radius, neighbors, dist2s);
        // A single entry is taken as the point alone. It is marked and skipped, keeping its old
        // values, except that mass_1 writes a mass of 0.
        if (neighbors.size() < 2) {
            pt.flags[1] = isolated_flag;
            if (quantity == Quantity::mass_1)
                pt.mass = 0.0f;
            continue;
        }
        drop_self(i, lgc_pts_.size(), neighbors, dist2s);
        // Indices beyond the list are dropped too, so even two or more hits can leave nothing to
        // average.
        if (neighbors.empty())
            continue;
        compute_point(quantity, kind, k, i, neighbors, dist2s);
    }

    const char *const kind_name = kind == Kind::knn ? "[knn]." : "[radius].";
    switch (quantity) {
    case Quantity::mass:
    case Quantity::mass_1:
        // Either mass variant satisfies the check made by later stages, and the flag is set even
        // when some points were skipped.
        mass_done_ = true;
        LOG(INFO) << "The mass of each point is computed " << kind_name;
        break;
    case Quantity::lrf:
        lrf_done_ = true;
        LOG(INFO) << "The LRF of each point is computed " << kind_name;
        break;
    case Quantity::ce_co:
        ce_co_done_ = true;
        LOG(INFO) << "The Centrality of each point is computed " << kind_name;
        break;
    }
}

void ClusteringLgc::compute_mass_knn(int k) {
    compute(Quantity::mass, Kind::knn, k, 0.0f);
}

// The k of 0 is not refused, since that check applies to knn searches only.
void ClusteringLgc::compute_mass_radius(float radius) {
    compute(Quantity::mass, Kind::radius, 0, radius);
}

// Call this before a vector or centrality method to have those built on this mass; otherwise they
// compute the plain mass themselves.
void ClusteringLgc::compute_mass_radius_1(float radius) {
    compute(Quantity::mass_1, Kind::radius, 0, radius);
}

void ClusteringLgc::compute_lrf_knn(int k) {
    compute(Quantity::lrf, Kind::knn, k, 0.0f);
}

void ClusteringLgc::compute_lrf_radius(float radius) {
    compute(Quantity::lrf, Kind::radius, 0, radius);
}

void ClusteringLgc::compute_ce_co_knn(int k) {
    compute(Quantity::ce_co, Kind::knn, k, 0.0f);
}

// On first use this makes three passes over the points, each with its own tree: mass, vector,
// centrality.
void ClusteringLgc::compute_ce_co_radius(float radius) {
    compute(Quantity::ce_co, Kind::radius, 0, radius);
}

// Adds up one average per sampled point and hands back sum and count separately, so each caller
// decides what an empty result means. The cloud must exist and step be at least 1, as a step of 0
// would never end.
void ClusteringLgc::sum_average_distances(Kind kind, int k, float radius, std::size_t step, bool sum_of_roots,
                                          double &total, std::size_t &counted) const {
    total = 0.0;
    counted = 0;
    const KdTreeSearch_Brok kdtree(cloud_.get());
    const std::vector<Point> &points = cloud_->points();
    std::vector<int> neighbors;
    std::vector<float> dist2s;
    for (std::size_t i = 0; i < points.size(); i += step) {
        neighbors.clear();
        dist2s.clear();
        if (kind == Kind::knn)
            kdtree.find_closest_k_points(points[i], k + 1, neighbors, dist2s);
        else
            kdtree.find_points_in_range(points[i], radius * radius, neighbors, dist2s);
        if (neighbors.size() < 2)
            continue;
        double sum = 0.0;
        // Entry 0 is left out as the query point itself, which relies on the search listing it
        // first and matches the divisor size() - 1.
        for (std::size_t j = 1; j < dist2s.size(); ++j)
            sum += sum_of_roots ? static_cast<double>(std::sqrt(dist2s[j])) : static_cast<double>(dist2s[j]);
        // For neighbours at 3 m and 4 m, the sum of roots leads to (3 + 4) / 2 = 3.5, the other
        // form to sqrt(9 + 16) / 2 = 2.5.
        const double value = sum_of_roots ? sum : std::sqrt(sum);
        total += value / static_cast<double>(neighbors.size() - 1);
        ++counted;
    }
}

namespace {

// Every (m / samples)-th point, or every point when samples >= m.
std::size_t sample_step(std::size_t m, int samples) {
    const std::size_t wanted = static_cast<std::size_t>(samples);
    // Integer division can visit more points than asked for: m = 1000 and samples = 300 give step
    // 3 and 334 visits. samples must be at least 1, or this divides by zero.
    return wanted < m ? m / wanted : 1;
}

bool refuse_options(int k, float radius, int samples) {
    // Callers pass a valid constant for a parameter they do not use, so only their real arguments
    // can cause a refusal.
    if (k < 1 || !(radius >= 0.0f) || samples < 1) {
        LOG(ERROR) << "ClusteringLgc: k = " << k << ", radius " << radius << ", samples = " << samples
                   << " refused; k and samples must be at least 1, the radius not negative";
        return true;
    }
    return false;
}

} // namespace

double ClusteringLgc::compute_average_distance_knn(int k, int samples) {
    // A null cloud gives 0 here, whereas the other three averages throw.
    if (!cloud_ || refuse_options(k, 0.0f, samples))
        return 0.0;
    double total = 0.0;
    std::size_t counted = 0;
    sum_average_distances(Kind::knn, k, 0.0f, sample_step(cloud_->points().size(), samples), false, total, counted);
    LOG(INFO) << "Average distance of the input point cloud is obtained [knn].";
    return counted > 0 ? total / static_cast<double>(counted) : 0.0;
}

double ClusteringLgc::compute_average_distance_knn_1(int k, int) {
    if (!cloud_) {
        LOG(ERROR) << not_initialized_1;
        throw std::runtime_error(not_initialized_1);
    }
    if (refuse_options(k, 0.0f, 1))
        return 0.0;
    double total = 0.0;
    std::size_t counted = 0;
    // The step of 1 visits every point; the unnamed second argument has no effect.
    sum_average_distances(Kind::knn, k, 0.0f, 1, false, total, counted);
    if (counted == 0) {
        LOG(WARNING) << "No valid points found during knn search.";
        return 0.0;
    }
    LOG(INFO) << "Average distance of the input point cloud is obtained [knn].";
    return total / static_cast<double>(counted);
}

double ClusteringLgc::compute_average_distance_radius(float radius, int samples) {
    if (!cloud_) {
        LOG(ERROR) << not_initialized;
        throw std::runtime_error(not_initialized);
    }
    if (refuse_options(1, radius, samples))
        return 0.0;
    double total = 0.0;
    std::size_t counted = 0;
    // The k of 0 is not read in a radius search.
    sum_average_distances(Kind::radius, 0, radius, sample_step(cloud_->points().size(), samples), false, total,
                          counted);
    LOG(INFO) << "Average distance of the point cloud is obtained [radius].";
    return counted > 0 ? total / static_cast<double>(counted) : 0.0;
}

double ClusteringLgc::compute_average_distance_radius_1(float radius, int samples) {
    if (!cloud_) {
        LOG(ERROR) << not_initialized_1;
        throw std::runtime_error(not_initialized_1);
    }
    if (refuse_options(1, radius, samples))
        return 0.0;
    double total = 0.0;
    std::size_t counted = 0;
    sum_average_distances(Kind::radius, 0, radius, sample_step(cloud_->points().size(), samples), true, total, counted);
    // Nothing is counted when no sampled point has a second point within the radius, or when the
    // cloud is empty; returning here avoids 0 / 0.
    if (counted == 0) {
        LOG(WARNING) << "No valid points found within the specified radius";
        return 0.0;
    }
    LOG(INFO) << "Average distance of the point cloud is obtained [radius]";
    return total / static_cast<double>(counted);
}

} // namespace tq
