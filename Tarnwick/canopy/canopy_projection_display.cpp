/*
 * Turns crown outlines into coloured terrain-following patches, black outlines and area labels,
 * and shows them through two drawables that the viewer holds. build goes through the crowns by
 * falling area: densify refines an outline, its mean point becomes the centre, and appendPatch and
 * appendOutline add the geometry to arrays shared by the crowns. Indices therefore count from the
 * number of vertices already in the array. show makes missing drawables, hands the arrays over and
 * passes on the labels; clear hides the drawables but keeps them for the next show.
 */
#include "canopy/canopy_projection_display.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include <QString>

#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_triangles.h>

#include "crs_units.h"

namespace tq {

namespace {

// Height of the first patch over the terrain, and the step between overlapping patches, in metres.
const float kFirstOffset = 0.15f;
const float kOffsetStep = 0.002f;
// The outline stands this far over its patch.
const float kOutlineLift = 0.01f;
// The terrain is sampled at the ring vertices, so more rings follow relief inside a crown more
// closely, at 2 n triangles per extra ring.
const int kRings = 6;

// The outline with every edge cut into steps of at most 1 m; the outline's own points are kept.
std::vector<Vec2f> densify(const std::vector<Vec2f> &outline) {
    std::vector<Vec2f> points;
    const std::size_t m = outline.size();
    for (std::size_t i = 0; i < m; ++i) {
        const Vec2f &from = outline[i];
        const Vec2f &to = outline[(i + 1) % m];
        const float length = std::hypot(to.x - from.x, to.y - from.y);
        // An edge of 2.5 m gives 3 steps at t = 0, 1/3 and 2/3; its end point comes from the next
        // edge. A zero-length edge still gives one step, so a repeated outline point is kept.
        const int steps = std::max(1, static_cast<int>(std::ceil(length)));
        for (int j = 0; j < steps; ++j) {
            const float t = static_cast<float>(j) / static_cast<float>(steps);
            points.emplace_back(from.x + t * (to.x - from.x), from.y + t * (to.y - from.y));
        }
    }
    return points;
}

// Centre and six rings towards the outline, each vertex on the terrain + offset, in the crown's colour.
void appendPatch(const std::vector<Vec2f> &ring, const Vec2f &centre, const DtmGrid &dtm, float offset,
                 const Vec3f &color, DisplayArrays &areas) {
    const auto n = static_cast<unsigned int>(ring.size());
    // Read before the centre is added, because it is the centre's index in the shared array.
    const auto base = static_cast<unsigned int>(areas.vertices.size());
    areas.vertices.emplace_back(centre.x, centre.y, dtm.height_at(centre.x, centre.y) + offset);
    for (int k = 1; k <= kRings; ++k) {
        const float f = static_cast<float>(k) / static_cast<float>(kRings);
        for (const Vec2f &p : ring) {
            const float x = centre.x + f * (p.x - centre.x);
            const float y = centre.y + f * (p.y - centre.y);
            areas.vertices.emplace_back(x, y, dtm.height_at(x, y) + offset);
        }
    }
    areas.colors.insert(areas.colors.end(), 1 + static_cast<std::size_t>(kRings) * n, color);
    // Rings count from k = 1, right behind the centre. With n = 16, at(1, 0) is base + 1, at(2, 0)
    // is base + 17 and the last vertex, at(6, 15), is base + 96.
    const auto at = [base, n](unsigned int k, unsigned int i) { return base + 1 + (k - 1) * n + i; };
    for (unsigned int i = 0; i < n; ++i) {
        const unsigned int next = (i + 1) % n;
        areas.indices.insert(areas.indices.end(), {base, at(1, i), at(1, next)});
        for (unsigned int k = 1; k < kRings; ++k) {
            // The strip between two rings is cut into quads, each split along the diagonal from
            // (k, i) to (k + 1, next).
            areas.indices.insert(areas.indices.end(), {at(k, i), at(k + 1, i), at(k + 1, next)});
            areas.indices.insert(areas.indices.end(), {at(k, i), at(k + 1, next), at(k, next)});
        }
    }
}

void appendOutline(const std::vector<Vec2f> &ring, const DtmGrid &dtm, float offset, DisplayArrays &outlines) {
    const auto n = static_cast<unsigned int>(ring.size());
    const auto first = static_cast<unsigned int>(outlines.vertices.size());
    for (const Vec2f &p : ring)
        outlines.vertices.emplace_back(p.x, p.y, dtm.height_at(p.x, p.y) + offset + kOutlineLift);
    // The modulo closes the loop: four points give the segments 0-1, 1-2, 2-3 and 3-0.
    for (unsigned int i = 0; i < n; ++i)
        outlines.indices.insert(outlines.indices.end(), {first + i, first + (i + 1) % n});
}

} // namespace

CanopyProjectionDisplay::CanopyProjectionDisplay(GLViewer *viewer) : viewer_(viewer) {}

void CanopyProjectionDisplay::build(const std::vector<CanopyProjection::Crown> &crowns, const DtmGrid &dtm,
                                    DisplayArrays &areas, DisplayArrays &outlines,
                                    std::vector<GLViewer::Label> &labels) {
    areas = DisplayArrays();
    outlines = DisplayArrays();
    labels.clear();
    std::vector<std::size_t> order(crowns.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Smaller crowns come later and so lie higher, which keeps them visible over a larger crown
    // they overlap. Equal areas keep their input order.
    std::stable_sort(order.begin(), order.end(),
                     [&crowns](std::size_t a, std::size_t b) { return crowns[a].area > crowns[b].area; });
    const QString unit = areaUnitSuffix(dtm.crs, true);
    float offset = kFirstOffset;
    for (const std::size_t index : order) {
        const CanopyProjection::Crown &crown = crowns[index];
        // Tested before the offset grows, so a skipped crown uses up no height step.
        if (crown.outline.size() < 3)
            continue;
        offset += kOffsetStep;
        const std::vector<Vec2f> ring = densify(crown.outline);
        // The mean runs over the densified points, so a long edge weighs more than a short one. A
        // 4 m square from the origin gives 16 points with both sums 32, hence the centre (2, 2).
        float sum_x = 0.0f, sum_y = 0.0f;
        for (const Vec2f &p : ring) {
            sum_x += p.x;
            sum_y += p.y;
        }
        const float n = static_cast<float>(ring.size());
        const Vec2f centre(sum_x / n, sum_y / n);

        GLViewer::Label label;
        label.position = Vec3f(centre.x, centre.y, dtm.height_at(centre.x, centre.y) + offset);
        label.priority = static_cast<float>(crown.area);
        label.text = (QString::number(crown.area, 'f', 1) + unit).toStdString();
        labels.push_back(std::move(label));

        appendPatch(ring, centre, dtm, offset, crown.color, areas);
        appendOutline(ring, dtm, offset, outlines);
    }
}

void CanopyProjectionDisplay::show(const std::vector<CanopyProjection::Crown> &crowns, const DtmGrid &dtm) {
    DisplayArrays areas, outlines;
    std::vector<GLViewer::Label> labels;
    build(crowns, dtm, areas, outlines, labels);
    // The viewer may have freed the drawable since the last show, so the stored pointer is looked
    // up before it is used.
    if (heldDrawable(viewer_, areas_) == nullptr) {
        areas_ = new TrianglesDrawable("canopy projected areas");
        areas_->set_lighting(false);
        areas_->set_distinct_back_color(false);
        viewer_->addDrawable(areas_);
    }
    if (heldDrawable(viewer_, outlines_) == nullptr) {
        outlines_ = new LinesDrawable("canopy projected outlines");
        outlines_->set_uniform_coloring(Vec4f(0.0f, 0.0f, 0.0f, 1.0f));
        outlines_->set_line_width(2.0f);
        outlines_->set_lighting(false);
        viewer_->addDrawable(outlines_);
    }
    areas_->set_property_coloring(State::VERTEX, std::string());
    // This also makes a drawable visible again after clear, or hides it when no crown was left to
    // draw.
    setDisplayArrays(areas_, std::move(areas));
    setDisplayArrays(outlines_, std::move(outlines));
    viewer_->showCanopyLabels(labels);
}

void CanopyProjectionDisplay::clear() {
    if (heldDrawable(viewer_, areas_) != nullptr)
        areas_->set_visible(false);
    if (heldDrawable(viewer_, outlines_) != nullptr)
        outlines_->set_visible(false);
    viewer_->hideCanopyLabels();
}

} // namespace tq
