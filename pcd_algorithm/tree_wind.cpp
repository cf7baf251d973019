/*
 * Simulates trees swaying in wind, each as a damped spring pulled towards a lean that depends on
 * the local wind speed. set_trees and set_options prepare the exposure and the along-wind extent
 * that gust fronts start from and expire by. step then advances springs and fronts in short
 * sub-steps and copies the result into leans. When flow has one entry per tree, it replaces the
 * wind computed from the options and fronts.
 */
#include <pcd_algorithm/tree_wind.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tq {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSubStep = 1.0 / 120.0; // seconds
constexpr double kMaxStepSeconds = 60.0; // bounds the sub-steps of one call
constexpr double kDampingRatio = 0.12;
constexpr double kRestThreshold = 0.002; // m and m/s

double radians(double degrees) {
    return degrees * std::atan(1.0) / 45.0;
}

// u in [0, 1) from two consecutive draws a then b: (b * 2^21 + floor(a / 2^11)) * 2^-53.
double uniform(std::mt19937 &rng) {
    // Two statements fix the order of the draws, which a single expression would leave
    // unspecified. b fills the upper 32 bits and a the lower 21, so the sum stays below 2^53 and
    // converts exactly.
    const std::uint64_t a = rng();
    const std::uint64_t b = rng();
    return static_cast<double>((b << 21) + (a >> 11)) * 0x1p-53;
}

// Along-wind coordinate (grows downwind) and cross-wind coordinate of a tree, for the wind direction d.
double along_wind_of(const PointCloudVoxelizer::TreeInfo &info, double sin_d, double cos_d) {
    // The direction is where the wind comes from, measured from +y towards +x: at 0 degrees the
    // result is -y, at 90 degrees -x.
    return -(info.x * sin_d + info.y * cos_d);
}

double cross_wind_of(const PointCloudVoxelizer::TreeInfo &info, double sin_d, double cos_d) {
    return info.x * cos_d - info.y * sin_d;
}

// One semi-implicit Euler sub-step of a damped spring towards target along one axis.
void spring_step(double target, double omega, double dt, double &lean, double &velocity) {
    // The velocity is updated first and the lean uses the new value; with the old one the swing
    // would gain energy. From rest with target 1, omega 6.283 and dt 1/120, velocity becomes 0.329
    // and lean 0.0027.
    velocity += ((target - lean) * omega * omega - 2.0 * kDampingRatio * omega * velocity) * dt;
    lean += velocity * dt;
}

} // namespace

void TreeWind::set_trees(const std::vector<PointCloudVoxelizer::TreeInfo> &infos) {
    trees.clear();
    trees.reserve(infos.size());
    for (const PointCloudVoxelizer::TreeInfo &info : infos) {
        Tree tree;
        tree.info = info;
        // Taller trees sway more slowly: 20 m gives 0.4 Hz, 8 m or less gives 1 Hz, and the floor
        // of 0.15 Hz applies above about 53 m. The random factor of up to 10 percent either way
        // keeps equal trees from moving in step.
        const double base_frequency = std::clamp(8.0 / std::max(1.0, static_cast<double>(info.height)), 0.15, 1.0);
        tree.frequency = base_frequency * (1.0 + 0.2 * uniform(rng) - 0.1);
        trees.push_back(tree);
    }
    fronts.clear();
    update_exposure();
    update_leans();
}

void TreeWind::set_options(const Options &new_options) {
    options = new_options;
    update_exposure();
}

void TreeWind::set_continuous(bool on) {
    // A zero countdown makes the next sub-step start a gust at once.
    continuous = on;
    next_gust = 0.0;
}

void TreeWind::start_gust() {
    start_front();
}

void TreeWind::step(double seconds) {
    // Negative or NaN counts as 0 and the span is bounded, so one call never runs away.
    const double span = seconds > 0.0 ? std::min(seconds, kMaxStepSeconds) : 0.0;
    // Rounding up keeps dt within kSubStep: 0.02 s becomes 3 sub-steps of 0.0067 s. The minimum of
    // 1 avoids dividing by zero when the span is 0.
    const int sub_steps = std::max(1, static_cast<int>(std::ceil(span / kSubStep)));
    const double dt = span / sub_steps;
    for (int i = 0; i < sub_steps; ++i)
        integrate(dt);
    update_leans();
}

void TreeWind::reset() {
    continuous = false;
    fronts.clear();
    for (Tree &tree : trees) {
        tree.lean_x = tree.lean_y = 0.0;
        tree.velocity_x = tree.velocity_y = 0.0;
    }
    update_leans();
}

bool TreeWind::is_active() const {
    if (continuous || !fronts.empty())
        return true;
    // Velocity counts too, since a tree swinging through upright has no lean but is still moving.
    return std::any_of(trees.begin(), trees.end(), [](const Tree &tree) {
        return std::abs(tree.lean_x) > kRestThreshold || std::abs(tree.lean_y) > kRestThreshold ||
               std::abs(tree.velocity_x) > kRestThreshold || std::abs(tree.velocity_y) > kRestThreshold;
    });
}

double TreeWind::max_lean() const {
    double largest = 0.0;
    for (const Tree &tree : trees)
        largest = std::max(largest, std::hypot(tree.lean_x, tree.lean_y));
    return largest;
}

double TreeWind::speed_at(const Tree &tree, double along) const {
    double w = continuous ? options.speed : 0.0;
    for (const double front : fronts) {
        const double u = (along - front) / options.gust_width;
        // A bell curve around the front: one gust_width away 37 percent of gust_speed remains,
        // three widths away about 0.01 percent.
        w += options.gust_speed * std::exp(-u * u);
    }
    return w * tree.exposure;
}

void TreeWind::integrate(double dt) {
    const double d = radians(options.direction);
    const double sin_d = std::sin(d), cos_d = std::cos(d);
    const double down_x = -sin_d, down_y = -cos_d;
    const bool use_flow = flow.size() == trees.size();
    for (std::size_t i = 0; i < trees.size(); ++i) {
        Tree &tree = trees[i];
        double w = 0.0, ex = down_x, ey = down_y;
        if (use_flow) {
            const float flow_speed = std::hypot(flow[i].x, flow[i].y);
            w = flow_speed;
            // Still air has no direction, so the zero test avoids a division by zero and the
            // spring returns to upright.
            ex = flow_speed != 0.0f ? flow[i].x / flow_speed : 0.0;
            ey = flow_speed != 0.0f ? flow[i].y / flow_speed : 0.0;
        } else {
            w = speed_at(tree, along_wind_of(tree.info, sin_d, cos_d));
        }
        // The lean grows with the square of the speed and is capped at 0.4 of the height. With
        // options.lean 0.2, w = 10 gives 0.05, or 1 m for a 20 m tree.
        const double target = std::min(0.4, options.lean * (w / 20.0) * (w / 20.0)) * tree.info.height;
        const double omega = 2.0 * kPi * tree.frequency;
        spring_step(target * ex, omega, dt, tree.lean_x, tree.velocity_x);
        spring_step(target * ey, omega, dt, tree.lean_y, tree.velocity_y);
    }

    // The minimum of 3 keeps fronts moving in weak wind, so they pass the last tree and get
    // removed.
    const double front_speed = std::max(3.0, 0.5 * options.gust_speed + options.speed);
    for (double &front : fronts)
        front += front_speed * dt;
    // Written as "not inside" so that a front never outlives a limit that is not a number.
    const double limit = along_max + 3.0 * options.gust_width;
    fronts.erase(std::remove_if(fronts.begin(), fronts.end(), [limit](double front) { return !(front <= limit); }),
                 fronts.end());

    if (continuous) {
        next_gust -= dt;
        if (next_gust <= 0.0) {
            start_front();
            next_gust = 4.0 + 6.0 * uniform(rng);
        }
    }
}

void TreeWind::start_front() {
    // Starting three widths upwind of the first tree lets the gust build up gradually. along_min
    // must be current, which update_exposure ensures.
    if (!trees.empty())
        fronts.push_back(along_min - 3.0 * options.gust_width);
}

void TreeWind::update_exposure() {
    if (trees.empty())
        return;
    const double d = radians(options.direction);
    const double sin_d = std::sin(d), cos_d = std::cos(d);
    std::vector<double> along(trees.size()), cross(trees.size());
    for (std::size_t i = 0; i < trees.size(); ++i) {
        along[i] = along_wind_of(trees[i].info, sin_d, cos_d);
        cross[i] = cross_wind_of(trees[i].info, sin_d, cos_d);
    }
    along_min = *std::min_element(along.begin(), along.end());
    along_max = *std::max_element(along.begin(), along.end());

    // All pairs: run only when the trees or the options change.
    for (std::size_t p = 0; p < trees.size(); ++p) {
        double sum = 0.0;
        if (options.shelter) {
            const PointCloudVoxelizer::TreeInfo &info_p = trees[p].info;
            for (std::size_t q = 0; q < trees.size(); ++q) {
                const double l = along[p] - along[q];
                // Only trees strictly upwind with overlapping crowns shelter this one, which also
                // excludes the tree itself. A 10 m tree 50 m upwind adds exp(-1) = 0.37, giving an
                // exposure of about 0.96.
                if (l > 0.0 && std::abs(cross[p] - cross[q]) < info_p.radius + trees[q].info.radius)
                    sum += std::exp(-l / (5.0 * trees[q].info.height));
            }
        }
        trees[p].exposure = std::max(0.5, std::exp(-0.12 * sum));
    }
}

void TreeWind::update_leans() {
    // Entry i belongs to tree i, so the size follows trees even when that is empty.
    leans.resize(trees.size());
    for (std::size_t i = 0; i < trees.size(); ++i)
        leans[i] = Vec<3, float>(static_cast<float>(trees[i].lean_x), static_cast<float>(trees[i].lean_y),
                                 trees[i].info.height);
}

} // namespace tq
