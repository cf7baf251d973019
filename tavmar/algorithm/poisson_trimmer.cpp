/*
 * Cuts a polygon mesh where a value stored at its vertices crosses a threshold and keeps the part
 * above. The values are first smoothed along polygon edges, then each polygon goes whole or in
 * pieces to the low or the high side, small patches at the cut can change sides, and the high side
 * is finally renumbered without unused vertices. The steps share one vertex array that grows
 * during the cutting, so indices stay valid until that renumbering. The cut flags kept per polygon
 * must be read before triangulation changes the polygon lists.
 */
#include <tavmar/algorithm/poisson_trimmer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <unordered_map>

namespace tq {
namespace internal {

namespace {

using Polygons = std::vector<std::vector<int>>;
using EdgeTable = std::unordered_map<long long, int>;

// Gives both directions of an edge the same key: (7, 3) and (3, 7) become 3 << 32 | 7. Vertex
// indices must be non-negative.
long long edge_key(int a, int b) {
    const long long lo = std::min(a, b), hi = std::max(a, b);
    return lo << 32 | hi;
}

// Replaces each value by the mean of itself and its neighbours. Sums are gathered before anything
// is written, so no vertex sees an already smoothed neighbour. An edge shared by two polygons
// counts twice, a border edge once. In a lone triangle with values 2, 5 and 8 all become 5; a
// vertex in no polygon keeps its value.
void smooth_values(std::vector<PoissonVertex> &vertices, const Polygons &polygons) {
    std::vector<float> sum(vertices.size(), 0.0f);
    std::vector<int> count(vertices.size(), 0);
    for (const std::vector<int> &polygon : polygons)
        for (std::size_t j = 0; j < polygon.size(); ++j) {
            const std::size_t a = static_cast<std::size_t>(polygon[j]);
            const std::size_t b = static_cast<std::size_t>(polygon[(j + 1) % polygon.size()]);
            sum[a] += vertices[b].value;
            sum[b] += vertices[a].value;
            ++count[a];
            ++count[b];
        }
    for (std::size_t i = 0; i < vertices.size(); ++i)
        vertices[i].value = (vertices[i].value + sum[i]) / static_cast<float>(count[i] + 1);
}

// Finds the crossing on an edge whose ends lie on different sides, so t falls in [0, 1]: values 8
// and 4 with trim value 5 give t = 0.75. Equal values would divide by zero and take the midpoint
// instead.
PoissonVertex interpolate(const PoissonVertex &a, const PoissonVertex &b, float trim_value) {
    const float t = a.value != b.value ? (a.value - trim_value) / (a.value - b.value) : 0.5f;
    PoissonVertex v;
    v.position = a.position + (b.position - a.position) * t;
    for (std::size_t c = 0; c < 3; ++c) {
        const float ca = a.color[c], cb = b.color[c];
        v.color[c] = static_cast<unsigned char>(std::min(255.0f, std::max(0.0f, ca + (cb - ca) * t)));
    }
    v.value = a.value + (b.value - a.value) * t;
    return v;
}

// The cut lists run parallel to the polygon lists and tell which entries are pieces of a split
// polygon.
struct Sides {
    Polygons low, high;
    std::vector<bool> low_cut, high_cut;
};

// Sorts one polygon into the high or the low list, cutting it into alternating pieces where it crosses.
void split_polygon(const std::vector<int> &polygon, std::vector<PoissonVertex> &vertices, Sides &sides,
                   EdgeTable &edges, float trim_value) {
    const std::size_t n = polygon.size();
    // The comparison is strict, so a vertex exactly at trim_value counts as low.
    auto high = [&](std::size_t j) { return vertices[static_cast<std::size_t>(polygon[j % n])].value > trim_value; };
    std::size_t high_count = 0;
    for (std::size_t j = 0; j < n; ++j)
        high_count += high(j) ? 1 : 0;
    if (high_count == n || high_count == 0) {
        (high_count ? sides.high : sides.low).push_back(polygon);
        (high_count ? sides.high_cut : sides.low_cut).push_back(false);
        return;
    }
    auto crossing = [&](std::size_t i, std::size_t j) {
        const int a = polygon[i % n], b = polygon[j % n];
        // The table is shared by all polygons of the mesh, so the neighbour across an edge reuses
        // the vertex made here and the two sides of that edge stay joined.
        const auto found = edges.find(edge_key(a, b));
        if (found != edges.end())
            return found->second;
        const int id = static_cast<int>(vertices.size());
        vertices.push_back(
            interpolate(vertices[static_cast<std::size_t>(a)], vertices[static_cast<std::size_t>(b)], trim_value));
        edges.emplace(edge_key(a, b), id);
        return id;
    };
    // Start where a run of one side begins, so every piece closes on a crossing.
    std::size_t start = 0;
    // Both sides occur here, so the loop ends. Adding n - 1 steps back by one without the unsigned
    // index dropping below zero.
    while (high(start) == high(start + n - 1))
        ++start;
    // A quad with vertices 0 and 1 high, 2 and 3 low gives the high piece x30, 0, 1, x12 and the
    // low piece x12, 2, 3, x30, where x30 is the crossing on edge 3-0. The last crossing finds the
    // first one's vertex in the table, which closes the ring.
    std::vector<int> piece{crossing(start + n - 1, start)};
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = start + k;
        piece.push_back(polygon[i % n]);
        if (high(i) != high(i + 1)) {
            const int x = crossing(i, i + 1);
            piece.push_back(x);
            (high(i) ? sides.high : sides.low).push_back(piece);
            (high(i) ? sides.high_cut : sides.low_cut).push_back(true);
            piece.assign(1, x);
        }
    }
}

// Components of polygons joined by shared edges, each listed in polygon order, ordered by first polygon.
std::vector<std::vector<int>> connected_components(const Polygons &polygons) {
    std::vector<int> parent(polygons.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&parent](int i) {
        while (parent[static_cast<std::size_t>(i)] != i) {
            parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
            i = parent[static_cast<std::size_t>(i)];
        }
        return i;
    };
    EdgeTable first_polygon;
    for (std::size_t p = 0; p < polygons.size(); ++p) {
        const std::vector<int> &polygon = polygons[p];
        for (std::size_t j = 0; j < polygon.size(); ++j) {
            // The first polygon on an edge is remembered, and later ones with that edge are merged
            // into its set. Sharing just a vertex does not connect polygons.
            const auto inserted =
                first_polygon.emplace(edge_key(polygon[j], polygon[(j + 1) % polygon.size()]), static_cast<int>(p));
            if (!inserted.second) {
                const int a = find(inserted.first->second), b = find(static_cast<int>(p));
                parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
            }
        }
    }
    std::vector<std::vector<int>> components;
    std::vector<int> component_of(polygons.size(), -1);
    for (std::size_t p = 0; p < polygons.size(); ++p) {
        const std::size_t root = static_cast<std::size_t>(find(static_cast<int>(p)));
        if (component_of[root] < 0) {
            component_of[root] = static_cast<int>(components.size());
            components.emplace_back();
        }
        components[static_cast<std::size_t>(component_of[root])].push_back(static_cast<int>(p));
    }
    return components;
}

// Polygons with more than three vertices are summed as a fan around the mean of their vertices, so
// they need not be planar.
double polygon_area(const std::vector<PoissonVertex> &vertices, const std::vector<int> &polygon) {
    auto at = [&](int i) { return Vec<3, double>(vertices[static_cast<std::size_t>(i)].position); };
    if (polygon.size() < 3)
        return 0.0;
    if (polygon.size() == 3)
        return 0.5 * length(cross(at(polygon[1]) - at(polygon[0]), at(polygon[2]) - at(polygon[0])));
    Vec<3, double> centre(0.0, 0.0, 0.0);
    for (const int i : polygon)
        centre += at(i);
    centre /= static_cast<double>(polygon.size());
    double area = 0.0;
    for (std::size_t j = 0; j < polygon.size(); ++j)
        area += 0.5 * length(cross(at(polygon[j]) - centre, at(polygon[(j + 1) % polygon.size()]) - centre));
    return area;
}

// Minimal-area triangulation of each polygon (dynamic programming over the polygon's diagonals).
Polygons triangulate_polygons(const std::vector<PoissonVertex> &vertices, const Polygons &polygons) {
    Polygons result;
    std::vector<double> cost;
    std::vector<int> split;
    for (const std::vector<int> &polygon : polygons) {
        const std::size_t n = polygon.size();
        if (n < 3)
            continue;
        if (n == 3) {
            result.push_back(polygon);
            continue;
        }
        cost.assign(n * n, 0.0);
        split.assign(n * n, -1);
        auto area = [&](std::size_t i, std::size_t k, std::size_t j) {
            return polygon_area(vertices, {polygon[i], polygon[k], polygon[j]});
        };
        // cost[i * n + j] is the least area that triangulates the vertices i to j, and is 0 for
        // neighbours. Growing the gap means both parts of a split are already solved. For a quad,
        // k = 1 and k = 2 compare its two diagonals.
        for (std::size_t gap = 2; gap < n; ++gap)
            for (std::size_t i = 0; i + gap < n; ++i) {
                const std::size_t j = i + gap;
                double best = std::numeric_limits<double>::infinity();
                for (std::size_t k = i + 1; k < j; ++k) {
                    const double c = cost[i * n + k] + cost[k * n + j] + area(i, k, j);
                    if (c < best) {
                        best = c;
                        split[i * n + j] = static_cast<int>(k);
                    }
                }
                cost[i * n + j] = best;
            }
        // Walks the chosen splits from the full range down; a range of one edge yields nothing. A
        // polygon of n vertices gives n - 2 triangles, and ascending positions keep its winding.
        std::vector<std::pair<std::size_t, std::size_t>> stack{{0, n - 1}};
        while (!stack.empty()) {
            const std::pair<std::size_t, std::size_t> range = stack.back();
            stack.pop_back();
            if (range.second - range.first < 2)
                continue;
            const std::size_t k = static_cast<std::size_t>(split[range.first * n + range.second]);
            result.push_back({polygon[range.first], polygon[k], polygon[range.second]});
            stack.push_back({range.first, k});
            stack.push_back({k, range.second});
        }
    }
    return result;
}

// Marks used vertices with 0, then replaces the marks by consecutive indices in the old order: if
// 1 and 4 are used, they become 0 and 1. Each vertex is visited once, so a new index 0 is not
// mistaken for a mark.
void remove_hanging_vertices(std::vector<PoissonVertex> &vertices, Polygons &polygons) {
    std::vector<int> new_index(vertices.size(), -1);
    for (const std::vector<int> &polygon : polygons)
        for (const int i : polygon)
            new_index[static_cast<std::size_t>(i)] = 0;
    std::vector<PoissonVertex> kept;
    for (std::size_t i = 0; i < vertices.size(); ++i)
        if (new_index[i] == 0) {
            new_index[i] = static_cast<int>(kept.size());
            kept.push_back(vertices[i]);
        }
    for (std::vector<int> &polygon : polygons)
        for (int &i : polygon)
            i = new_index[static_cast<std::size_t>(i)];
    vertices.swap(kept);
}

// Moves small patches that touch the cut to the other side.
void move_islands(const std::vector<PoissonVertex> &vertices, Sides &sides, float area_ratio) {
    struct Component {
        std::vector<int> polygons;
        double area = 0.0;
        bool cut = false;
    };
    auto components_of = [&](const Polygons &polygons, const std::vector<bool> &cut) {
        std::vector<Component> result;
        for (std::vector<int> &members : connected_components(polygons)) {
            Component c;
            for (const int p : members) {
                c.area += polygon_area(vertices, polygons[static_cast<std::size_t>(p)]);
                c.cut = c.cut || cut[static_cast<std::size_t>(p)];
            }
            c.polygons = std::move(members);
            result.push_back(std::move(c));
        }
        return result;
    };
    // Both sides are split into components before anything moves, so one move cannot influence
    // another.
    const std::vector<Component> low = components_of(sides.low, sides.low_cut);
    const std::vector<Component> high = components_of(sides.high, sides.high_cut);
    double total = 0.0;
    for (const Component &c : low)
        total += c.area;
    for (const Component &c : high)
        total += c.area;
    // With a ratio of 0.001 and a total area of 200 the limit is 0.2: a high patch of 0.1 at the
    // cut moves to low, and a low one moves to high, where it fills the hole it would have left.
    // Patches without a cut polygon stay, however small.
    const double limit = static_cast<double>(area_ratio) * total;
    Polygons new_low, new_high;
    auto append = [](Polygons &to, const Polygons &from, const Component &c) {
        for (const int p : c.polygons)
            to.push_back(from[static_cast<std::size_t>(p)]);
    };
    for (const Component &c : low)
        if (!(c.area < limit && c.cut))
            append(new_low, sides.low, c);
    for (const Component &c : high)
        if (c.area < limit && c.cut)
            append(new_low, sides.high, c);
    for (const Component &c : low)
        if (c.area < limit && c.cut)
            append(new_high, sides.low, c);
    for (const Component &c : high)
        if (!(c.area < limit && c.cut))
            append(new_high, sides.high, c);
    // The cut flags are not reordered with the lists and no longer match them from here on.
    sides.low.swap(new_low);
    sides.high.swap(new_high);
}

} // namespace

// Replaces vertices and polygons in place by the trimmed mesh; the values left in the vertices are
// the smoothed ones. Both come back empty if no smoothed value lies above trim_value.
void trim_mesh(std::vector<PoissonVertex> &vertices, std::vector<std::vector<int>> &polygons, float trim_value,
               float area_ratio, bool triangulate) {
    for (int pass = 0; pass < trim_smoothing_passes; ++pass)
        smooth_values(vertices, polygons);
    Sides sides;
    EdgeTable edges;
    for (const std::vector<int> &polygon : polygons)
        split_polygon(polygon, vertices, sides, edges, trim_value);
    if (area_ratio > 0.0f)
        move_islands(vertices, sides, area_ratio);
    if (triangulate) {
        sides.low = triangulate_polygons(vertices, sides.low);
        sides.high = triangulate_polygons(vertices, sides.high);
    }
    remove_hanging_vertices(vertices, sides.high);
    polygons.swap(sides.high);
}

} // namespace internal
} // namespace tq
