/*
 * Turns a height raster into a triangle mesh and derives terrain slope, both per cell and as a
 * mesh property. Cells that hold a height become vertices at their centres, row by row from the
 * south-west, and a table from cell to vertex index joins neighbours into triangles. Slope is
 * computed from the raster alone; to store it, the cells are walked again in the same order, so
 * that walk and the vertex numbering must stay in step.
 */
#include <pcd_algorithm/dtm_generator.h>

#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>

#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace tq {

namespace {

// NaN outside the grid makes the border look like a hole in the data, so the edge count and the
// gradients need no bounds tests of their own.
float value_at(const DtmGrid &dtm, int c, int r) {
    if (c < 0 || r < 0 || c >= dtm.cols || r >= dtm.rows)
        return std::numeric_limits<float>::quiet_NaN();
    return dtm.heights[static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * dtm.cols];
}

void add_grid_vertices(const DtmGrid &dtm, SurfaceMesh &mesh, std::vector<int> &table) {
    table.assign(dtm.heights.size(), -1);
    for (int r = 0; r < dtm.rows; ++r) {
        // The translation is taken off in double before the cast, as floats near 5,000,000 are 0.5
        // apart. With origin and translation both 5,000,000 and cell size 1, row 0 lies at local y
        // 0.5.
        const float y = static_cast<float>((r + 0.5) * dtm.cell_size + dtm.origin_y - dtm.translation.y);
        for (int c = 0; c < dtm.cols; ++c) {
            const std::size_t cell = static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * dtm.cols;
            const float h = dtm.heights[cell];
            if (std::isnan(h))
                continue;
            const float x = static_cast<float>((c + 0.5) * dtm.cell_size + dtm.origin_x - dtm.translation.x);
            table[cell] = mesh.add_vertex(Vec<3, float>(x, y, h)).idx();
        }
    }
}

// Two triangles per square, split along the south-west to north-east diagonal, counter-clockwise.
template <class Visit> void for_each_grid_triangle(const DtmGrid &dtm, const std::vector<int> &table, Visit visit) {
    const std::size_t cols = static_cast<std::size_t>(dtm.cols);
    for (int r = 0; r + 1 < dtm.rows; ++r) {
        for (int c = 0; c + 1 < dtm.cols; ++c) {
            const std::size_t i = static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * cols;
            // Corners: a south-west, b south-east, d north-east, e north-west. A missing b or e
            // costs one triangle; a missing a or d costs both, since the shared diagonal ends
            // there.
            const int a = table[i], b = table[i + 1], d = table[i + 1 + cols], e = table[i + cols];
            if (a >= 0 && b >= 0 && d >= 0)
                visit(a, b, d);
            if (a >= 0 && d >= 0 && e >= 0)
                visit(a, d, e);
        }
    }
}

void add_grid_triangles(const DtmGrid &dtm, const std::vector<int> &table, SurfaceMesh &mesh) {
    for_each_grid_triangle(dtm, table, [&mesh](int a, int b, int d) {
        mesh.add_triangle(SurfaceMesh::Vertex(a), SurfaceMesh::Vertex(b), SurfaceMesh::Vertex(d));
    });
}

// Exact vertex, edge and face counts of the grid mesh, so that its arrays are allocated once.
void grid_mesh_counts(const DtmGrid &dtm, const std::vector<int> &table, unsigned int &vertices, unsigned int &edges,
                      unsigned int &faces) {
    vertices = 0;
    for (const int v : table)
        vertices += v >= 0 ? 1 : 0;
    faces = 0;
    for_each_grid_triangle(dtm, table, [&faces](int, int, int) { ++faces; });
    // Every edge counted once at its south or west end.
    const auto has = [&dtm](int c, int r) { return !std::isnan(value_at(dtm, c, r)); };
    edges = 0;
    for (int r = 0; r < dtm.rows; ++r) {
        for (int c = 0; c < dtm.cols; ++c) {
            if (!has(c, r))
                continue;
            // An edge counts only if a triangle borders it. The east edge needs the north-east
            // cell (triangle above) or the south cell (triangle below), the north edge the
            // north-east or the west cell. A full 2 by 2 grid gives 2 + 2 + 1 = 5. A change of
            // diagonal must be made here too.
            const bool east = has(c + 1, r), north = has(c, r + 1), north_east = has(c + 1, r + 1);
            if (east && (north_east || has(c, r - 1)))
                ++edges;
            if (north && (north_east || has(c - 1, r)))
                ++edges;
            if (north_east && (east || north))
                ++edges;
        }
    }
}

// Adds the difference along (dx, dy) at cell (c, r) with weight w; a missing difference adds nothing.
void accumulate_gradient(const DtmGrid &dtm, int c, int r, int dx, int dy, double w, double &g, double &wt) {
    const float centre = value_at(dtm, c, r);
    const float behind = value_at(dtm, c - dx, r - dy);
    const float ahead = value_at(dtm, c + dx, r + dy);
    double m = 0.0;
    // With both neighbours present the centre is not used, so a hole at (c, r) still contributes.
    // Heights 10 and 11 on either side at cell size 0.5 give 1 / (2 * 0.5) = 1.
    if (!std::isnan(behind) && !std::isnan(ahead))
        m = (static_cast<double>(ahead) - behind) / (2.0 * dtm.cell_size);
    else if (std::isnan(centre))
        return;
    else if (!std::isnan(ahead))
        m = (static_cast<double>(ahead) - centre) / dtm.cell_size;
    else if (!std::isnan(behind))
        m = (static_cast<double>(centre) - behind) / dtm.cell_size;
    else
        return;
    g += m * w;
    wt += w;
}

} // namespace

SurfaceMesh *DtmGenerator::create_mesh(const DtmGrid &dtm) {
    // Held by the unique_ptr until release, so running out of memory frees the half-built mesh and
    // returns null; on success the caller owns it.
    auto mesh = std::make_unique<SurfaceMesh>();
    try {
        std::vector<int> table;
        table.assign(dtm.heights.size(), -1);
        {
            // Number the cells first to size the mesh once.
            int next = 0;
            for (std::size_t i = 0; i < table.size(); ++i)
                if (!std::isnan(dtm.heights[i]))
                    table[i] = next++;
        }
        unsigned int vertices = 0, edges = 0, faces = 0;
        grid_mesh_counts(dtm, table, vertices, edges, faces);
        mesh->reserve(vertices, edges, faces);
        add_grid_vertices(dtm, *mesh, table);
        add_grid_triangles(dtm, table, *mesh);
        // Vertex z is local; this property holds the height with the vertical translation added
        // back.
        auto height = add_property(*mesh, prop::height, 0.0f);
        for (auto v : mesh->vertices())
            height[v] = static_cast<float>(mesh->position(v).z + dtm.translation.z);
        set_translation(*mesh, dtm.translation);
        set_crs(*mesh, dtm.crs);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return mesh.release();
}

// Each axis gradient is a mean over three parallel lines weighted 1, 2, 1, divided by the weight
// actually found, so gaps do not flatten it. A plane rising 1 m per metre eastwards gives gx / wx
// = 4 / 4, gy = 0 and 45 degrees.
std::vector<float> DtmGenerator::compute_slope(const DtmGrid &dtm) {
    std::vector<float> slopes(dtm.heights.size(), std::numeric_limits<float>::quiet_NaN());
    const double degrees = 45.0 / std::atan(1.0);
    for (int r = 0; r < dtm.rows; ++r) {
        for (int c = 0; c < dtm.cols; ++c) {
            if (std::isnan(value_at(dtm, c, r)))
                continue;
            double gx = 0.0, wx = 0.0, gy = 0.0, wy = 0.0;
            for (int k = -1; k <= 1; ++k) {
                const double w = k == 0 ? 2.0 : 1.0;
                accumulate_gradient(dtm, c, r + k, 1, 0, w, gx, wx);
                accumulate_gradient(dtm, c + k, r, 0, 1, w, gy, wy);
            }
            // Both axes need a difference; a grid of a single row therefore has no slopes at all.
            if (wx > 0.0 && wy > 0.0)
                slopes[static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * dtm.cols] =
                    static_cast<float>(std::atan(std::hypot(gx / wx, gy / wy)) * degrees);
        }
    }
    return slopes;
}

bool DtmGenerator::add_slope(const DtmGrid &dtm, SurfaceMesh *mesh, SlopeReport &report) {
    report = SlopeReport();
    const std::vector<float> slopes = compute_slope(dtm);
    double sum = 0.0;
    std::size_t count = 0;
    std::size_t vertices = 0;
    for (std::size_t i = 0; i < slopes.size(); ++i) {
        vertices += std::isnan(dtm.heights[i]) ? 0 : 1;
        if (std::isnan(slopes[i]))
            continue;
        report.min = std::min(report.min, slopes[i]);
        report.max = std::max(report.max, slopes[i]);
        sum += slopes[i];
        ++count;
    }
    if (count == 0)
        return false;
    // From here on the report is complete, even if the mesh is then refused.
    report.mean = sum / static_cast<double>(count);
    // The vertex order of create_mesh is relied on; a mesh of another size was not made from this grid.
    if (!mesh || mesh->vertices_size() != vertices)
        return false;

    auto slope = property(*mesh, prop::slope, 0.0f);
    unsigned int v = 0;
    for (std::size_t i = 0; i < slopes.size(); ++i) {
        if (std::isnan(dtm.heights[i]))
            continue;
        // A cell with a height but no slope, such as an isolated one, takes the smallest slope
        // found.
        slope[SurfaceMesh::Vertex(static_cast<int>(v++))] = std::isnan(slopes[i]) ? report.min : slopes[i];
    }
    return true;
}

} // namespace tq
