/*
 * Builds a labelled cloud of terrain and trees from one seeded random generator. The tree shapes
 * are drawn first and sorted by x, so that the strips along x can take them with a single forward
 * index. Each strip gathers its tree and ground points in a buffer, shuffles them and copies them
 * into cloud arrays sized beforehand. The steps share the generator, so adding or reordering a
 * draw changes the points that follow.
 */
#include <bench/support/forest_generator.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tq {
namespace bench {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kStrip = 10.0; // metres along x per scan strip
constexpr unsigned short kGround = 2;
constexpr unsigned short kTree = 3;

struct TreeShape {
    double x, y, base_z, height, crown_base, crown_radius;
    std::size_t points;
    Vec<3, float> color;
};

struct ScanPoint {
    Vec<3, float> position;
    Vec<3, float> color;
    unsigned short classification;
};

// A unique colour per tree index below 2^24: an odd multiplier is a bijection modulo 2^24.
Vec<3, float> tree_color(int index) {
    // Index 0 gives 0x5A5A5A, channels 90, 90, 90; index 1 gives 0x91D40B, channels 145, 212, 11.
    // The mask drops the overflow of the product.
    const std::uint32_t v = (static_cast<std::uint32_t>(index) * 0x9E3779B1u + 0x5A5A5Au) & 0xFFFFFFu;
    return Vec<3, float>(static_cast<float>((v >> 16) & 255u) / 255.0f, static_cast<float>((v >> 8) & 255u) / 255.0f,
                         static_cast<float>(v & 255u) / 255.0f);
}

std::vector<TreeShape> place_trees(const ForestOptions &options, std::mt19937 &rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // The smallest square grid with a cell for each tree: 16000 trees need 127 per side, with
    // cells of about 7.87 m on a 1000 m plot.
    const int per_side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(options.trees))));
    const double spacing = options.size / per_side;
    const double mean_points = static_cast<double>(options.tree_points) / std::max(options.trees, 1);
    std::vector<TreeShape> trees;
    trees.reserve(static_cast<std::size_t>(options.trees));
    for (int i = 0; i < options.trees; ++i) {
        TreeShape tree;
        // The jitter stays between 0.15 and 0.85 of the cell, so trees in neighbouring columns
        // stand at least 0.3 of a cell apart in x.
        tree.x = ((i % per_side) + 0.15 + 0.7 * u(rng)) * spacing;
        tree.y = ((i / per_side) + 0.15 + 0.7 * u(rng)) * spacing;
        tree.base_z = forest_ground_height(tree.x, tree.y);
        tree.height = 10.0 + 25.0 * u(rng);
        tree.crown_base = tree.height * (0.35 + 0.25 * u(rng));
        tree.crown_radius = 1.5 + 2.5 * u(rng);
        // Half to one and a half times the mean: with the default mean of 406.25, about 203 to 609
        // points. This is why the tree total is only approximate.
        tree.points = static_cast<std::size_t>(mean_points * (0.5 + u(rng)));
        tree.color = tree_color(i);
        trees.push_back(tree);
    }
    return trees;
}

// A tenth of the points on the trunk, the rest in a cone from the crown base to the top (denser below).
void add_tree(const TreeShape &tree, std::mt19937 &rng, std::vector<ScanPoint> &out) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const std::size_t trunk = tree.points / 10;
    for (std::size_t i = 0; i < tree.points; ++i) {
        const double angle = 2.0 * kPi * u(rng);
        double z, radius;
        if (i < trunk) {
            z = tree.crown_base * u(rng);
            radius = 0.15;
        } else {
            // The square root puts more points low in the crown: t is below 0.5 whenever the draw
            // exceeds 0.25, so three quarters fall in the lower half.
            const double t = 1.0 - std::sqrt(u(rng)); // 0 at the crown base, 1 at the top
            z = tree.crown_base + t * (tree.height - tree.crown_base);
            // The square root spreads points evenly over the disc instead of crowding the axis; 1
            // - t narrows the disc to nothing at the top.
            radius = tree.crown_radius * (1.0 - t) * std::sqrt(u(rng));
        }
        const Vec<3, float> p(static_cast<float>(tree.x + radius * std::cos(angle)),
                              static_cast<float>(tree.y + radius * std::sin(angle)),
                              static_cast<float>(tree.base_z + z));
        out.push_back({p, tree.color, kTree});
    }
}

} // namespace

double forest_ground_height(double x, double y) {
    // Two waves of at most 12 m and 4 m on a 1 % slope along x. At (175, 0) the terms are 12, 0
    // and 1.75, a height of 13.75 m.
    return 12.0 * std::sin(2.0 * kPi * x / 700.0) * std::cos(2.0 * kPi * y / 900.0) +
           4.0 * std::sin(2.0 * kPi * (x + y) / 350.0) + 0.01 * x;
}

std::unique_ptr<PointCloud> generate_forest(const ForestOptions &options) {
    std::mt19937 rng(options.seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<TreeShape> trees = place_trees(options, rng);
    std::sort(trees.begin(), trees.end(), [](const TreeShape &a, const TreeShape &b) { return a.x < b.x; });

    auto cloud = std::make_unique<PointCloud>();
    auto classification = cloud->add_vertex_property<unsigned short>("v:classification");
    auto colors = cloud->add_vertex_property<Vec<3, float>>("v:color");
    cloud->add_model_property<Vec<3, double>>("translation", options.translation);
    std::size_t total = options.ground_points;
    for (const TreeShape &tree : trees)
        total += tree.points;
    // The size is settled before the reference to the positions is taken, and the loops below then
    // fill the arrays by index.
    cloud->resize(static_cast<unsigned int>(total));
    std::vector<Vec<3, float>> &positions = cloud->points();
    std::size_t written = 0;

    const int strips = std::max(1, static_cast<int>(std::ceil(options.size / kStrip)));
    const Vec<3, float> brown(0.45f, 0.35f, 0.2f);
    std::size_t next_tree = 0;
    std::vector<ScanPoint> strip_points;
    for (int s = 0; s < strips; ++s) {
        strip_points.clear();
        const double x0 = s * kStrip;
        const double x1 = std::min(options.size, x0 + kStrip);
        // A tree goes whole into the strip of its trunk, so crown points may reach past the
        // border. The last strip takes the trees that are left, so the number written matches the
        // total.
        for (; next_tree < trees.size() && (trees[next_tree].x < x1 || s == strips - 1); ++next_tree)
            add_tree(trees[next_tree], rng, strip_points);
        // Ground points spread evenly over the strips; the last strip takes the remainder.
        const std::size_t ground = s == strips - 1 ? options.ground_points - options.ground_points / strips * s
                                                   : options.ground_points / strips;
        for (std::size_t i = 0; i < ground; ++i) {
            const double x = x0 + (x1 - x0) * u(rng);
            const double y = options.size * u(rng);
            const Vec<3, float> p(static_cast<float>(x), static_cast<float>(y),
                                  static_cast<float>(forest_ground_height(x, y) + noise(rng)));
            strip_points.push_back({p, brown, kGround});
        }
        std::shuffle(strip_points.begin(), strip_points.end(), rng);
        for (const ScanPoint &point : strip_points) {
            positions[written] = point.position;
            classification[written] = point.classification;
            colors[written] = point.color;
            ++written;
        }
    }
    return cloud;
}

} // namespace bench
} // namespace tq
