/*
 * Turns polygon faces into triangles over one vertex list that is shared by the faces given since
 * the last clear. A face is gathered with begin_face and add_corner, then end_face picks its
 * route: a direct fan where the contour allows it, otherwise a tessellator. Both routes pass their
 * vertices through find_or_create, a hash lookup that hands out ids in order of first appearance,
 * and append id triples to the same triangle list. Each face must start with begin_face, as
 * end_face leaves the gathered corners in place.
 */
#include <tavmar/renderer/buffer_polygons.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tq {

namespace buffer {

namespace internal {

namespace {

// GLU renders a single contour of at most this many vertices as a fan when the fan turns one way.
constexpr std::size_t glu_cache_size = 100;

// Equal as the tessellator's vertex store takes it: -0 and +0 alike, a NaN equal to the same NaN.
bool same_values(const double *a, const double *b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (!(a[i] == b[i]) && std::memcmp(&a[i], &b[i], sizeof(double)) != 0)
            return false;
    }
    return true;
}

} // namespace

// A count below 3 is raised to 3, since the fan test reads a position from each corner; add_corner
// then reads three values as well.
PolygonTriangulator::PolygonTriangulator(unsigned int values_per_vertex, Tessellator::WindingRule rule)
    : stride_(std::max(values_per_vertex, 3u)), rule_(rule) {}

PolygonTriangulator::~PolygonTriangulator() = default;

void PolygonTriangulator::begin_face() {
    face_values_.clear();
    face_indices_.clear();
}

void PolygonTriangulator::add_corner(const double *values, int index) {
    // The values are copied, so the caller may refill the same array for the next corner.
    face_values_.insert(face_values_.end(), values, values + stride_);
    face_indices_.push_back(index);
}

std::size_t PolygonTriangulator::end_face(const Vec3f &normal) {
    const std::size_t n = face_indices_.size();
    bool finite = true;
    for (std::size_t k = 0; k < n && finite; ++k) {
        const double *v = &face_values_[k * stride_];
        finite = !std::isnan(v[0]) && !std::isnan(v[1]) && !std::isnan(v[2]);
    }
    const bool fan_rule = rule_ == Tessellator::WINDING_ODD || rule_ == Tessellator::WINDING_NONZERO;
    if (!finite || !fan_rule || n > glu_cache_size)
        return add_tessellated(normal);

    // The tessellator stores every corner it is given, in order, before it triangulates.
    face_ids_.clear();
    // These ids are made before the orientation is known. If the fan is then refused,
    // add_tessellated looks the corners up again by value and finds them here. They also stay in
    // the list when the face gives no triangle.
    for (std::size_t k = 0; k < n; ++k)
        face_ids_.push_back(find_or_create(&face_values_[k * stride_], face_indices_[k]));
    if (n < 3)
        return 0;
    const int orientation = fan_orientation(normal);
    if (orientation == 2)
        return add_tessellated(normal);
    if (orientation == 0)
        return 0;
    return add_fan(orientation);
}

int PolygonTriangulator::fan_orientation(const Vec3f &normal) const {
    // The arithmetic of GLU's test, operation for operation, so that both decide alike.
    const std::size_t n = face_indices_.size();
    const double *v0 = &face_values_[0];
    const auto corner = [this](std::size_t k) { return &face_values_[k * stride_]; };
    double norm[3] = {normal.x, normal.y, normal.z};
    // One pass over the fan triangles (0, k-1, k). Unchecked, it sums their cross products into
    // norm, flipping those that point against the sum so far; checked, it compares the side of
    // each with the sign seen before. The square (0,0), (1,0), (1,1), (0,1) in z = 0 gives (0, 0,
    // 1) twice, so normal (0, 0, 1) returns 1 and (0, 0, -1) returns -1.
    const auto walk = [&](bool check) {
        int sign = 0;
        double xc = corner(1)[0] - v0[0];
        double yc = corner(1)[1] - v0[1];
        double zc = corner(1)[2] - v0[2];
        for (std::size_t k = 2; k < n; ++k) {
            const double xp = xc, yp = yc, zp = zc;
            xc = corner(k)[0] - v0[0];
            yc = corner(k)[1] - v0[1];
            zc = corner(k)[2] - v0[2];
            const double n0 = yp * zc - zp * yc;
            const double n1 = zp * xc - xp * zc;
            const double n2 = xp * yc - yp * xc;
            const double dot = n0 * norm[0] + n1 * norm[1] + n2 * norm[2];
            if (!check) {
                if (dot >= 0) {
                    norm[0] += n0;
                    norm[1] += n1;
                    norm[2] += n2;
                } else {
                    norm[0] -= n0;
                    norm[1] -= n1;
                    norm[2] -= n2;
                }
            } else if (dot != 0) {
                if (dot > 0) {
                    if (sign < 0)
                        return 2;
                    sign = 1;
                } else {
                    if (sign > 0)
                        return 2;
                    sign = -1;
                }
            }
        }
        return sign;
    };
    // norm is a local copy, so the sum does not reach the caller's normal. Assigning 0.0 also
    // turns a -0 into +0 before summing.
    if (norm[0] == 0 && norm[1] == 0 && norm[2] == 0) {
        norm[0] = norm[1] = norm[2] = 0.0;
        walk(false);
    }
    return walk(true);
}

std::size_t PolygonTriangulator::add_fan(int orientation) {
    // Corner 0, then the others forwards (or backwards for a fan turning against the normal).
    const std::size_t n = face_ids_.size();
    // The modulo maps k = 0 back to corner 0. With n = 4 and orientation -1 the corners come as 0,
    // 3, 2, 1, giving (0, 3, 2) and (0, 2, 1) instead of (0, 1, 2) and (0, 2, 3).
    const auto id = [this, n, orientation](std::size_t k) {
        return orientation > 0 ? face_ids_[k] : face_ids_[(n - k) % n];
    };
    std::size_t made = 0;
    for (std::size_t k = 2; k < n; ++k) {
        const unsigned int a = id(0), b = id(k - 1), c = id(k);
        // Corners with equal values have one id, so such a triangle has no area; it is neither
        // stored nor counted.
        if (a == b || b == c || a == c)
            continue;
        triangles_.insert(triangles_.end(), {a, b, c});
        ++made;
    }
    return made;
}

std::size_t PolygonTriangulator::add_tessellated(const Vec3f &normal) {
    if (!tessellator_) {
        tessellator_ = std::make_unique<Tessellator>();
        tessellator_->set_winding_rule(rule_);
    } else {
        tessellator_->reset();
    }
    const std::size_t n = face_indices_.size();
    tessellator_->begin_polygon(normal);
    tessellator_->begin_contour();
    for (std::size_t k = 0; k < n; ++k) {
        Tessellator::Vertex v(face_indices_[k]);
        v.values.assign(face_values_.begin() + static_cast<std::ptrdiff_t>(k * stride_),
                        face_values_.begin() + static_cast<std::ptrdiff_t>((k + 1) * stride_));
        tessellator_->add_vertex(v);
    }
    tessellator_->end_contour();
    tessellator_->end_polygon();

    // Its vertices in the order it made them, merged into the shared list as the accumulating tessellator
    // would have merged them.
    const std::vector<Tessellator::Vertex *> &made_vertices = tessellator_->vertices();
    face_ids_.clear();
    for (const Tessellator::Vertex *v : made_vertices) {
        if (v->values.size() < stride_) {
            std::vector<double> padded(v->values);
            padded.resize(stride_, 0.0);
            face_ids_.push_back(find_or_create(padded.data(), v->index));
        } else {
            face_ids_.push_back(find_or_create(v->values.data(), v->index));
        }
    }
    std::size_t made = 0;
    // An element holds positions in made_vertices; face_ids_ was filled in that order and
    // translates them to shared ids.
    for (const std::vector<unsigned int> &element : tessellator_->elements()) {
        if (element.size() != 3)
            continue;
        for (const unsigned int k : element)
            triangles_.push_back(face_ids_[k]);
        ++made;
    }
    return made;
}

// On a match the index stored first stays and the new one is ignored. values must not point into
// values_, which the insert may reallocate.
unsigned int PolygonTriangulator::find_or_create(const double *values, int index) {
    // Keeps at least half the slots free, so the probe below always ends. With 1024 slots 512
    // vertices fit, and the next call doubles the table.
    if ((indices_.size() + 1) * 2 > table_.size())
        grow_table();
    const std::size_t h = tq::hash(values, values + stride_);
    const std::size_t mask = table_.size() - 1;
    std::size_t slot = h & mask;
    while (table_[slot] != 0) {
        const unsigned int id = table_[slot] - 1;
        if (hashes_[id] == h && same_values(values, &values_[std::size_t(id) * stride_], stride_))
            return id;
        slot = (slot + 1) & mask;
    }
    const unsigned int id = static_cast<unsigned int>(indices_.size());
    values_.insert(values_.end(), values, values + stride_);
    indices_.push_back(index);
    hashes_.push_back(h);
    table_[slot] = id + 1;
    return id;
}

void PolygonTriangulator::grow_table() {
    std::vector<std::uint32_t> table(std::max<std::size_t>(1024, table_.size() * 2), 0);
    const std::size_t mask = table.size() - 1;
    // The kept hashes are enough to place the ids again; the vertices are already distinct, so no
    // values are compared.
    for (std::size_t id = 0; id < hashes_.size(); ++id) {
        std::size_t slot = hashes_[id] & mask;
        while (table[slot] != 0)
            slot = (slot + 1) & mask;
        table[slot] = static_cast<std::uint32_t>(id + 1);
    }
    table_.swap(table);
}

void PolygonTriangulator::clear() {
    // Only the slots in use are freed, so that clearing after each small face stays cheap.
    const std::size_t mask = table_.size() - 1;
    // The inner loop looks for the id itself and does not stop at a free slot, because freeing
    // lower ids may have opened gaps in the probe run.
    for (std::size_t id = 0; id < hashes_.size(); ++id) {
        std::size_t slot = hashes_[id] & mask;
        while (table_[slot] != id + 1)
            slot = (slot + 1) & mask;
        table_[slot] = 0;
    }
    values_.clear();
    indices_.clear();
    hashes_.clear();
    triangles_.clear();
}

} // namespace internal

} // namespace buffer

} // namespace tq
