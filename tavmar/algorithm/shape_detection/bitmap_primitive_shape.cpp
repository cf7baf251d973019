/*
 * Turns points into surface parameters, marks the grid cells they fall in, and answers questions
 * about the shape from that grid: which points form the largest connected patch, where the
 * occupied cells lie, and how the patches are outlined. The Bitmap carries the data between steps:
 * its params must be filled before FillBitmap derives the extent, the cell counts, the cells and
 * cellOf. Entry k of cellOf belongs to entry k of params, which is how a labelled cell leads back
 * to its point. LargestComponent and CellCentrePoints also update extent_, while ComponentOutlines
 * leaves it alone.
 */
#include <tavmar/algorithm/shape_detection/bitmap.h>
#include <tavmar/algorithm/shape_detection/primitive_shape.h>

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <unordered_set>

namespace shape_detection {

namespace {

ParameterExtent EmptyExtent() {
    // The bounds start inverted so that the first point passed to Grow sets both the minimum and
    // the maximum. With no points the extent stays inverted.
    const float inf = std::numeric_limits<float>::infinity();
    return ParameterExtent{inf, inf, -inf, -inf};
}

void Grow(ParameterExtent &e, const Vec2f &p) {
    e.minU = std::min(e.minU, p.u); // a NaN never replaces a bound
    e.maxU = std::max(e.maxU, p.u);
    e.minV = std::min(e.minV, p.v);
    e.maxV = std::max(e.maxV, p.v);
}

// A move along a cell edge is allowed when the cell on its left carries k and the one on its right not.
bool OutlineStep(const MiscLib::Vector<int> &labels, std::size_t uCells, std::size_t vCells, int k, const GridCorner &c,
                 int du, int dv, GridCorner *next) {
    const auto carries = [&](std::int64_t i, std::int64_t j) {
        // Cells outside the grid count as not carrying k, so the grid's border can form part of an
        // outline.
        return i >= 0 && j >= 0 && i < static_cast<std::int64_t>(uCells) && j < static_cast<std::int64_t>(vCells) &&
               labels[static_cast<std::size_t>(j) * uCells + static_cast<std::size_t>(i)] == k;
    };
    const std::int64_t u = c.u, v = c.v;
    const auto U = static_cast<std::int64_t>(uCells), V = static_cast<std::int64_t>(vCells);
    bool allowed = false;
    if (du == 1)
        allowed = u < U && v < V && carries(u, v) && !carries(u, v - 1);
    else if (du == -1)
        allowed = u > 0 && carries(u - 1, v - 1) && !carries(u - 1, v);
    else if (dv == 1)
        allowed = v < V && carries(u - 1, v) && !carries(u, v);
    else
        allowed = v > 0 && u < U && carries(u, v - 1) && !carries(u - 1, v - 1);
    if (allowed)
        *next = GridCorner{u + du, v + dv};
    return allowed;
}

} // namespace

void BitmapPrimitiveShape::FillBitmap(float cellSize, Bitmap *b) {
    b->extent = EmptyExtent();
    for (const Vec2f &p : b->params)
        Grow(b->extent, p);
    CellCounts(cellSize, b->extent, b->params, &b->uCells, &b->vCells);
    b->uCells = std::max<std::size_t>(b->uCells, 2);
    b->vCells = std::max<std::size_t>(b->vCells, 2);
    b->cells.assign(b->uCells * b->vCells, 0);
    b->cellOf.resize(b->params.size());
    for (std::size_t k = 0; k < b->params.size(); ++k) {
        int cell[2];
        CellOfParameters(b->params[k], cellSize, b->extent, b->uCells, b->vCells, cell);
        // A parameter on the upper bound can land one past the last cell: with three columns, cell
        // 3 is pulled back to 2. A NaN arrives as -1 and goes to cell 0, so each point has a valid
        // cellOf entry.
        const std::size_t i = static_cast<std::size_t>(std::clamp(cell[0], 0, static_cast<int>(b->uCells - 1)));
        const std::size_t j = static_cast<std::size_t>(std::clamp(cell[1], 0, static_cast<int>(b->vCells - 1)));
        b->cellOf[k] = j * b->uCells + i;
        b->cells[b->cellOf[k]] = 1;
    }
}

void BitmapPrimitiveShape::CellOfParameters(const Vec2f &param, float cellSize, const ParameterExtent &extent,
                                            std::size_t, std::size_t, int cell[2]) const {
    // Out-of-range and NaN parameters map to a clampable value instead of an undefined conversion.
    const auto toCell = [](float x) {
        const float f = std::floor(x);
        // The negated comparison also catches NaN, for which every ordered comparison is false.
        // The upper limit below stays under the largest int, so the cast is defined.
        if (!(f >= -1.0f))
            return -1;
        if (f > 2.0e9f)
            return std::numeric_limits<int>::max();
        return static_cast<int>(f);
    };
    cell[0] = toCell((param.u - extent.minU) / cellSize);
    cell[1] = toCell((param.v - extent.minV) / cellSize);
}

void BitmapPrimitiveShape::RangeParameters(const PointCloud &points, std::size_t first, std::size_t last,
                                           MiscLib::Vector<Vec2f> *out) const {
    out->resize(last - first);
    for (std::size_t i = first; i < last; ++i)
        SurfaceParameters(points[i].position, &(*out)[i - first]);
}

void BitmapPrimitiveShape::IndexedParameters(const PointCloud &points, IndexIterator first, IndexIterator last,
                                             MiscLib::Vector<Vec2f> *out) const {
    // The k-th output belongs to the k-th index, not to the point number; LargestComponent relies
    // on this pairing.
    out->resize(static_cast<std::size_t>(last - first));
    std::size_t k = 0;
    for (IndexIterator i = first; i != last; ++i, ++k)
        SurfaceParameters(points[*i].position, &(*out)[k]);
}

bool BitmapPrimitiveShape::CellPoint(std::size_t i, std::size_t j, float cellSize, const ParameterExtent &extent,
                                     std::size_t, std::size_t, Vec3f *point, Vec3f *n) const {
    // The half cell moves from the cell's lower corner to its centre, reversing CellOfParameters:
    // with cell size 0.5 and minU 0.2, u = 1.3 falls in cell 2, whose centre is 1.45.
    return PointAtParameters((static_cast<float>(i) + 0.5f) * cellSize + extent.minU,
                             (static_cast<float>(j) + 0.5f) * cellSize + extent.minV, point, n);
}

std::size_t BitmapPrimitiveShape::Components(const PointCloud &points, float cellSize,
                                             const MiscLib::Vector<std::size_t> &indices, bool close, Bitmap *b,
                                             MiscLib::Vector<int> *labels,
                                             MiscLib::Vector<ComponentRecord> *components) {
    IndexedParameters(points, indices.begin(), indices.end(), &b->params);
    FillBitmap(cellSize, b);
    ExtendBitmapAcrossSeam(b->extent, cellSize, b->uCells, b->vCells, &b->cells);
    bool uWraps = false, vWraps = false;
    SeamFlags(b->extent, cellSize, &uWraps, &vWraps);
    const std::size_t gridSize = b->uCells * b->vCells;
    // Just the first gridSize bytes are taken, so the filters and the labelling see one byte per
    // cell whatever the length of cells after the seam step.
    MiscLib::Vector<char> grid(b->cells.begin(), b->cells.begin() + static_cast<std::ptrdiff_t>(gridSize));
    // Dilation followed by erosion fills small gaps, such as an empty cell whose four side
    // neighbours are occupied. It clears no occupied cell, and it works on the copy, so b->cells
    // does not show the filled ones.
    if (close) {
        MiscLib::Vector<char> scratch;
        DilateBitmap(grid, b->uCells, b->vCells, uWraps, vWraps, &scratch);
        ErodeBitmap(scratch, b->uCells, b->vCells, uWraps, vWraps, &grid);
    }
    LabelComponents(grid, b->uCells, b->vCells, uWraps, vWraps, labels, components);
    // Record 0 describes the empty cells, so fewer than two records means there is no component.
    // The value returned otherwise counts that record too.
    if (components->size() < 2)
        return 0;
    JoinLabelsAcrossSeam(b->extent, cellSize, b->uCells, b->vCells, labels, components);
    return components->size();
}

std::size_t BitmapPrimitiveShape::LargestComponent(const PointCloud &points, float cellSize,
                                                   MiscLib::Vector<std::size_t> *indices, bool close) {
    if (indices->empty())
        return 0;
    Bitmap b;
    MiscLib::Vector<int> labels;
    MiscLib::Vector<ComponentRecord> components;
    if (Components(points, cellSize, *indices, close, &b, &labels, &components) <= 1)
        return 0;
    // The search starts at 1 to pass over the empty cells. Size is measured in cells, not points,
    // so a dense small patch does not beat a wide sparse one; on a tie the lower label stays.
    std::size_t best = 1;
    for (std::size_t k = 2; k < components.size(); ++k)
        if (components[k].cellCount > components[best].cellCount)
            best = k;
    const int chosen = components[best].label;
    ParameterExtent kept = EmptyExtent();
    std::size_t w = 0;
    for (std::size_t k = 0; k < indices->size(); ++k) {
        if (labels[b.cellOf[k]] != chosen)
            continue;
        Grow(kept, b.params[k]);
        // Kept indices gather at the front in their old order, while the others may be reordered.
        // Keeping 4 and 2 of {7, 4, 9, 2} gives {4, 2, 9, 7} and returns 2. As w never passes k,
        // entries after k still match cellOf and params.
        std::swap((*indices)[k], (*indices)[w]);
        ++w;
    }
    extent_ = kept;
    return w;
}

void BitmapPrimitiveShape::CellCentrePoints(const PointCloud &points, float cellSize, std::size_t first,
                                            std::size_t last, MiscLib::Vector<Point> *out) {
    Bitmap b;
    RangeParameters(points, first, last, &b.params);
    FillBitmap(cellSize, &b);
    // The extent is stored before the null test, so a call without an output list still updates
    // it.
    extent_ = b.extent;
    if (!out)
        return;
    out->clear();
    for (std::size_t e = 0; e < b.uCells * b.vCells; ++e) {
        if (!b.cells[e])
            continue;
        Point p;
        if (CellPoint(e % b.uCells, e / b.uCells, cellSize, b.extent, b.uCells, b.vCells, &p.position, &p.normal))
            out->push_back(p);
    }
}

void BitmapPrimitiveShape::ComponentOutlines(const PointCloud &points, float cellSize, std::size_t first,
                                             std::size_t last, std::deque<MiscLib::Vector<Outline>> *outlines) {
    Bitmap b;
    RangeParameters(points, first, last, &b.params);
    FillBitmap(cellSize, &b);
    MiscLib::Vector<char> scratch, grid;
    // The closing and the labelling ignore seams here, so a patch that crosses one is outlined as
    // separate pieces.
    DilateBitmap(b.cells, b.uCells, b.vCells, false, false, &scratch);
    ErodeBitmap(scratch, b.uCells, b.vCells, false, false, &grid);
    MiscLib::Vector<int> labels;
    MiscLib::Vector<ComponentRecord> components;
    LabelComponents(grid, b.uCells, b.vCells, false, false, &labels, &components);
    const auto edgeKey = [&](const GridCorner &end, int du, int dv) {
        // The last two terms encode the direction as 0 to 8 and v runs from 0 to vCells, so
        // different edges get different keys.
        return (end.u * 9 * static_cast<std::int64_t>(b.vCells + 1)) + end.v * 9 + (du + 1) * 3 + (dv + 1);
    };
    for (std::size_t k = 1; k < components.size(); ++k) {
        const int label = static_cast<int>(k);
        // One entry is appended per component, even when the deque already holds some. An entry
        // can hold several outlines, because the edge of a hole is traced separately.
        outlines->emplace_back();
        std::unordered_set<std::int64_t> used;
        for (std::size_t e = 0; e < labels.size(); ++e) {
            if (labels[e] != label || (e > 0 && labels[e - 1] == label))
                continue;
            const auto i = static_cast<std::int64_t>(e % b.uCells), j = static_cast<std::int64_t>(e / b.uCells);
            const GridCorner start{i, j + 1}, second{i, j};
            // Left edges are walked downwards and stored under the reversed direction (0, 1), so a
            // hit means an earlier walk already covered this edge.
            if (used.count(edgeKey(second, 0, 1)))
                continue;
            used.insert(edgeKey(second, 0, 1));
            Outline outline{start, second};
            GridCorner corner = second;
            int du = 0, dv = -1;
            while (true) {
                // right turn, straight on, left turn relative to the last move
                const int moves[3][2] = {{dv, -du}, {du, dv}, {-dv, du}};
                GridCorner next;
                bool moved = false;
                // Trying the right turn first lets the walk cross to a cell that touches only at a
                // corner, in keeping with the 8-connected labels. A lone cell (0, 0) gives (0, 1),
                // (0, 0), (1, 0), (1, 1).
                for (const auto &m : moves) {
                    if (OutlineStep(labels, b.uCells, b.vCells, label, corner, m[0], m[1], &next)) {
                        du = m[0];
                        dv = m[1];
                        moved = true;
                        break;
                    }
                }
                if (!moved)
                    break;
                used.insert(edgeKey(next, -du, -dv));
                // The walk ends on returning to the start corner, which is not stored a second
                // time.
                if (next.u == start.u && next.v == start.v)
                    break;
                outline.push_back(next);
                corner = next;
            }
            outlines->back().push_back(outline);
        }
    }
}

void WriteFloats(std::ostream *out, bool raw, const float *values, std::size_t count) {
    // Raw mode copies the floats in the machine's own byte layout. Text mode uses the stream's
    // current precision and puts a space after each value, which keeps consecutive calls apart.
    if (raw) {
        out->write(reinterpret_cast<const char *>(values), static_cast<std::streamsize>(count * sizeof(float)));
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        *out << values[i] << " ";
}

void ReadFloats(std::istream *in, bool raw, float *values, std::size_t count) {
    // The mode must match the one used for writing. Nothing is returned on a short or malformed
    // input; only the stream's state shows it.
    if (raw) {
        in->read(reinterpret_cast<char *>(values), static_cast<std::streamsize>(count * sizeof(float)));
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        *in >> values[i];
}

} // namespace shape_detection
