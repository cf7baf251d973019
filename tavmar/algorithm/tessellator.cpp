/*
 * Passes polygon contours to the GLU tessellator, collects what its callbacks deliver as lists of
 * vertex ids, and builds Boolean operations on plane polygons from that. add_vertex hands GLU the
 * address of a pooled vertex; vertexCallback gets that address back and turns it into an id, and
 * endCallback cuts each run of ids into triangles or keeps it as a loop. Calls nest as GLU
 * requires: begin_polygon, then begin_contour, vertices and end_contour per contour, then
 * end_polygon. GLU holds the pooled addresses until end_polygon, so reset() belongs between
 * polygons.
 */
#include <tavmar/algorithm/tessellator.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include <GL/glu.h>

#include <tavmar/util/logging.h>

namespace tq {

namespace {

// Marks the end of a chain in next_same_hash_ and, in find_or_create, "no chain yet".
const std::size_t npos = static_cast<std::size_t>(-1);

// Comparing bits instead of doubles lets a NaN attribute match an identical NaN; with == it would
// never match, and each use would add another vertex.
std::uint64_t bit_pattern(double v) {
    if (v == 0.0)
        v = 0.0; // -0.0 as +0.0
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof(bits));
    return bits;
}

// Takes the bytes lowest first by shifting, so the result does not depend on the machine's byte
// order.
std::uint64_t fnv1a(std::uint64_t bits) {
    std::uint64_t f = 0xcbf29ce484222325ULL;
    for (int i = 0; i < 8; ++i) {
        f ^= (bits >> (8 * i)) & 0xffULL;
        f *= 0x100000001b3ULL;
    }
    return f;
}

// Equal as the hash sees them: same bits after mapping -0.0 to +0.0.
bool same_values(const std::vector<double> &a, const std::vector<double> &b) {
    // A bare position never merges with the same position carrying attributes. The check also
    // keeps b[i] in range below.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (bit_pattern(a[i]) != bit_pattern(b[i]))
            return false;
    }
    return true;
}

std::size_t hash_of(const std::vector<double> &values) {
    return hash(values.data(), values.data() + values.size());
}

} // namespace

// The running h enters both multiplications, so the order of the values counts: x and y swapped
// normally hash differently.
std::size_t hash(const double *first, const double *last) {
    const std::uint64_t k = 0x9ddfea08eb382d69ULL;
    std::uint64_t h = 0;
    for (const double *p = first; p != last; ++p) {
        const std::uint64_t f = fnv1a(bit_pattern(*p));
        std::uint64_t a = (f ^ h) * k;
        // A product carries bits only upwards; the shift brings the high ones back down before the
        // next multiplication.
        a ^= (a >> 47);
        std::uint64_t b = (h ^ a) * k;
        b ^= (b >> 47);
        h = b * k;
    }
    // Where size_t has 32 bits the upper half is lost. That only adds collisions, which
    // find_or_create resolves by comparing values.
    return static_cast<std::size_t>(h);
}

namespace internal {

VertexManager::~VertexManager() {
    clear();
}

// Walks the chain of vertices with this hash and appends to its tail when none is equal. If
// vertices 0 and 4 share a hash, hash_index_ holds 0, next_same_hash_[0] is 4 and
// next_same_hash_[4] is npos; a third one at 7 sets next_same_hash_[4] to 7. Returned pointers
// stay valid until clear(), because a growing list moves the pointers and not the vertices.
Tessellator::Vertex *VertexManager::find_or_create(const Tessellator::Vertex &v) {
    const std::size_t h = hash_of(v.values);
    const auto found = hash_index_.find(h);
    std::size_t last = npos;
    if (found != hash_index_.end()) {
        // A matching hash is checked against the values: a collision must not merge different vertices.
        for (std::size_t i = found->second; i != npos; i = next_same_hash_[i]) {
            if (same_values(vertices_[i]->values, v.values))
                return vertices_[i];
            last = i;
        }
    }
    const std::size_t position = vertices_.size();
    vertices_.push_back(new Tessellator::Vertex(v));
    // Grows in step with vertices_, as both are indexed by vertex position.
    next_same_hash_.push_back(npos);
    if (last == npos)
        hash_index_.emplace(h, position);
    else
        next_same_hash_[last] = position;
    return vertices_.back();
}

// The hash only narrows the search; the match is by address, so an equal vertex from elsewhere
// gives -1. The values must not change once pooled, or the lookup would follow the wrong chain.
long VertexManager::position_of(const Tessellator::Vertex *v) const {
    const auto found = hash_index_.find(hash_of(v->values));
    if (found == hash_index_.end())
        return -1;
    for (std::size_t i = found->second; i != npos; i = next_same_hash_[i]) {
        if (vertices_[i] == v)
            return static_cast<long>(i);
    }
    return -1;
}

// All three containers go together, since the chains and the index hold positions in vertices_.
// Every pointer handed out earlier dangles afterwards.
void VertexManager::clear() {
    for (Tessellator::Vertex *v : vertices_)
        delete v;
    vertices_.clear();
    next_same_hash_.clear();
    hash_index_.clear();
}

} // namespace internal

Tessellator::Tessellator()
    : glu_tessellator_(nullptr), vertex_manager_(nullptr), primitive_type_(GL_TRIANGLES), polygon_element_count_(0),
      vertex_size_(3) {
    glu_tessellator_ = gluNewTess();
    if (glu_tessellator_ == nullptr) {
        LOG(ERROR) << "Failed to create a tessellator object";
        // Leaves vertex_manager_ null too, which vertices() and reset() check for.
        return;
    }
    // void (*)(void) is GLU's generic callback type; GLU calls each with its own signature.
    gluTessCallback(glu_tessellator_, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&beginCallback));
    gluTessCallback(glu_tessellator_, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&vertexCallback));
    gluTessCallback(glu_tessellator_, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(&endCallback));
    // GLU needs this callback to create a vertex where contours cross.
    gluTessCallback(glu_tessellator_, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&combineCallback));
    gluTessProperty(glu_tessellator_, GLU_TESS_WINDING_RULE, WINDING_ODD);
    gluTessProperty(glu_tessellator_, GLU_TESS_TOLERANCE, 0.0);
    vertex_manager_ = new internal::VertexManager;
}

Tessellator::~Tessellator() {
    delete vertex_manager_;
    if (glu_tessellator_ != nullptr)
        gluDeleteTess(glu_tessellator_);
}

void Tessellator::begin_polygon(const Vec<3, float> &normal) {
    polygon_element_count_ = 0;
    if (glu_tessellator_ == nullptr)
        return;
    // GLU keeps this normal for later polygons, which is what the overload without an argument
    // relies on.
    gluTessNormal(glu_tessellator_, normal.x, normal.y, normal.z);
    // The pointer passed here comes back as polygon_data in the callbacks, which are static and
    // have no other way to the object.
    gluTessBeginPolygon(glu_tessellator_, this);
}

void Tessellator::begin_polygon() {
    polygon_element_count_ = 0;
    if (glu_tessellator_ != nullptr)
        gluTessBeginPolygon(glu_tessellator_, this);
}

void Tessellator::begin_contour() {
    if (glu_tessellator_ != nullptr)
        gluTessBeginContour(glu_tessellator_);
}

void Tessellator::end_contour() {
    if (glu_tessellator_ != nullptr)
        gluTessEndContour(glu_tessellator_);
}

void Tessellator::end_polygon() {
    // GLU delivers the begin, vertex and end callbacks during this call, so triangle_list_ is
    // filled when it returns.
    if (glu_tessellator_ != nullptr)
        gluTessEndPolygon(glu_tessellator_);
}

void Tessellator::add_vertex(const Vertex &v) {
    if (glu_tessellator_ == nullptr)
        return;
    // GLU reads three doubles from the address it is given. A refused vertex is left out and the
    // contour joins its neighbours directly.
    if (v.values.size() < 3) {
        LOG_FIRST_N(3, WARNING, "a tessellator vertex needs at least 3 values, got " << v.values.size() << ". ");
        return;
    }
    // GLU crashes on a NaN coordinate.
    if (std::isnan(v.values[0]) || std::isnan(v.values[1]) || std::isnan(v.values[2])) {
        LOG_FIRST_N(3, WARNING, "a tessellator vertex with a NaN coordinate is ignored. ");
        return;
    }
    // combineCallback sizes new vertices by this, so the last vertex added decides.
    vertex_size_ = static_cast<unsigned int>(v.values.size());
    Vertex *shared = vertex_manager_->find_or_create(v);
    // The same pooled vertex supplies the coordinates and serves as the opaque data pointer. It
    // has to be the pooled one: the caller's v may be gone before end_polygon, and position_of
    // would not find it.
    gluTessVertex(glu_tessellator_, shared->values.data(), shared);
}

void Tessellator::add_vertex(const Vec<3, float> &p, int index) {
    Vertex v(index);
    v.append(p);
    add_vertex(v);
}

void Tessellator::add_vertex(const Vec<3, float> &p, const Vec<2, float> &t, int index) {
    Vertex v(index);
    v.append(p);
    v.append(t);
    add_vertex(v);
}

void Tessellator::add_vertex(const Vec<3, float> &p, const Vec<3, float> &a, int index) {
    Vertex v(index);
    v.append(p);
    v.append(a);
    add_vertex(v);
}

// The order of the appends fixes the layout: p in values 0 to 2, a in 3 to 5, t in 6 and 7, so 8
// values in all.
void Tessellator::add_vertex(const Vec<3, float> &p, const Vec<3, float> &a, const Vec<2, float> &t, int index) {
    Vertex v(index);
    v.append(p);
    v.append(a);
    v.append(t);
    add_vertex(v);
}

void Tessellator::add_vertex(const Vec<3, float> &p, const Vec<3, float> &a, const Vec<3, float> &b, int index) {
    Vertex v(index);
    v.append(p);
    v.append(a);
    v.append(b);
    add_vertex(v);
}

void Tessellator::add_vertex(const Vec<3, float> &p, const Vec<3, float> &a, const Vec<3, float> &b,
                             const Vec<2, float> &t, int index) {
    Vertex v(index);
    v.append(p);
    v.append(a);
    v.append(b);
    v.append(t);
    add_vertex(v);
}

void Tessellator::add_vertex(const float *values, unsigned int size, int index) {
    Vertex v(index);
    v.values.assign(values, values + size);
    add_vertex(v);
}

const std::vector<Tessellator::Vertex *> &Tessellator::vertices() const {
    // Gives the returned reference something to refer to when there is no pool.
    static const std::vector<Vertex *> none;
    return vertex_manager_ != nullptr ? vertex_manager_->vertices() : none;
}

void Tessellator::set_winding_rule(WindingRule rule) {
    if (glu_tessellator_ != nullptr)
        gluTessProperty(glu_tessellator_, GLU_TESS_WINDING_RULE, rule);
}

void Tessellator::set_boundary_only(bool flag) {
    if (glu_tessellator_ != nullptr)
        gluTessProperty(glu_tessellator_, GLU_TESS_BOUNDARY_ONLY, flag ? GL_TRUE : GL_FALSE);
}

// The ids in triangle_list_ are positions in the pool, so neither may be cleared without the
// other.
void Tessellator::reset() {
    if (vertex_manager_ != nullptr)
        vertex_manager_->clear();
    polygon_element_count_ = 0;
    triangle_list_.clear();
    vertex_ids_.clear();
}

void Tessellator::_add_element(const std::vector<unsigned int> &ids) {
    triangle_list_.push_back(ids);
    ++polygon_element_count_;
}

void Tessellator::beginCallback(unsigned int type, void *polygon_data) {
    Tessellator *tessellator = static_cast<Tessellator *>(polygon_data);
    tessellator->primitive_type_ = type;
    // GLU may deliver several primitives for one polygon; each starts with an empty run of ids.
    tessellator->vertex_ids_.clear();
}

void Tessellator::vertexCallback(void *vertex_data, void *polygon_data) {
    Tessellator *tessellator = static_cast<Tessellator *>(polygon_data);
    // The pointer is one given to gluTessVertex or one that combineCallback returned; both come
    // from the pool.
    const long position = tessellator->vertex_manager_->position_of(static_cast<const Vertex *>(vertex_data));
    if (position >= 0)
        tessellator->vertex_ids_.push_back(static_cast<unsigned int>(position));
}

// With no edge-flag callback registered GLU is free to send strips and fans, so these are split
// into separate triangles here.
void Tessellator::endCallback(void *polygon_data) {
    Tessellator *tessellator = static_cast<Tessellator *>(polygon_data);
    const std::vector<unsigned int> &ids = tessellator->vertex_ids_;
    const std::size_t n = ids.size();
    const auto add_triangle = [tessellator](unsigned int a, unsigned int b, unsigned int c) {
        // Pooling can give two corners the same id; such a triangle, say 4, 4, 7, has no area and
        // is dropped.
        if (a != b && b != c && a != c)
            tessellator->_add_element({a, b, c});
    };

    switch (tessellator->primitive_type_) {
    case GL_LINE_LOOP:
        if (n > 0)
            tessellator->_add_element(ids);
        break;
    case GL_TRIANGLES:
        // Writing i + 2 < n avoids the wrap of n - 2 for short runs and skips an incomplete tail:
        // 7 ids give 2 triangles.
        for (std::size_t i = 0; i + 2 < n; i += 3)
            add_triangle(ids[i], ids[i + 1], ids[i + 2]);
        break;
    case GL_TRIANGLE_STRIP:
        for (std::size_t i = 2; i < n; ++i) {
            // Every second triangle of a strip runs the other way, so its first two corners are
            // swapped to keep one orientation. Ids 10, 11, 12, 13 give (10, 11, 12) and (12, 11,
            // 13).
            if (i % 2 == 0)
                add_triangle(ids[i - 2], ids[i - 1], ids[i]);
            else
                add_triangle(ids[i - 1], ids[i - 2], ids[i]);
        }
        break;
    case GL_TRIANGLE_FAN:
        // Ids 5, 6, 7, 8 give (5, 6, 7) and (5, 7, 8).
        for (std::size_t i = 2; i < n; ++i)
            add_triangle(ids[0], ids[i - 1], ids[i]);
        break;
    default:
        LOG_FIRST_N(3, WARNING, "Unknown primitive type: " << tessellator->primitive_type_ << ". ");
        break;
    }
}

// Builds the vertex GLU asks for at a crossing: the position comes from coords, the attributes are
// the weighted sum of up to four sources. If the pool already holds an equal vertex, that one is
// returned with its own index instead of -1.
void Tessellator::combineCallback(const double coords[3], void *vertex_data[4], const float weight[4], void **out_data,
                                  void *polygon_data) {
    Tessellator *tessellator = static_cast<Tessellator *>(polygon_data);
    const unsigned int size = tessellator->vertex_size_;
    Vertex v(-1);
    v.values.assign(size, 0.0);
    v.values[0] = coords[0];
    v.values[1] = coords[1];
    v.values[2] = coords[2];

    // A source with fewer values than the polygon's vertices (a caller error) contributes 0 there.
    const auto term = [&](int k, unsigned int i) {
        const Vertex *source = static_cast<const Vertex *>(vertex_data[k]);
        // GLU passes null for unused sources when it merges fewer than four vertices.
        if (source == nullptr || i >= source->values.size())
            return 0.0;
        return static_cast<double>(weight[k]) * source->values[i];
    };
    // Weights of 0.25 each on attributes 0, 0, 1, 1 give 0.5. The order of the additions fixes the
    // rounding; another order could change the last bits and so which vertices count as equal.
    for (unsigned int i = 3; i < size; ++i)
        v.values[i] = ((term(1, i) + term(0, i)) + term(2, i)) + term(3, i);

    *out_data = tessellator->vertex_manager_->find_or_create(v);
}

namespace csg {

namespace {

// Clockwise with x to the right and y up: the sum of (x[i] - x[i-1]) * (y[i] + y[i-1]) over all edges, the
// closing one included, is positive. Products in float, the sum in double. Fewer than 2 points: false.
bool runs_clockwise(const GenericPolygon<float> &polygon) {
    const std::size_t n = polygon.size();
    if (n < 2)
        return false;
    double sum = 0.0;
    for (std::size_t i = 1; i <= n; ++i) {
        const Vec<2, float> &p = polygon[i - 1];
        // At i == n the index wraps to 0, which adds the closing edge. The square (0,0), (1,0),
        // (1,1), (0,1) sums to -2 and is therefore not clockwise.
        const Vec<2, float> &q = polygon[i % n];
        const float term = (q.x - p.x) * (q.y + p.y);
        sum += static_cast<double>(term);
    }
    return sum > 0.0;
}

// Keeps the first point and reverses the others.
void reverse_keeping_first(GenericPolygon<float> &polygon) {
    // A, B, C, D becomes A, D, C, B. The size check keeps begin() + 1 from passing the end of an
    // empty polygon.
    if (polygon.size() >= 2)
        std::reverse(polygon.begin() + 1, polygon.end());
}

} // namespace

void tessellate(std::vector<GenericPolygon<float>> &polygons, Tessellator::WindingRule rule) {
    Tessellator tessellator;
    tessellator.set_boundary_only(true);
    // With the normal along +z a counter-clockwise contour adds 1 to the winding number and a
    // clockwise one subtracts 1; the callers below choose their rules by this.
    tessellator.begin_polygon(Vec<3, float>(0.0f, 0.0f, 1.0f));
    tessellator.set_winding_rule(rule);
    for (const GenericPolygon<float> &polygon : polygons) {
        tessellator.begin_contour();
        for (const Vec<2, float> &p : polygon)
            tessellator.add_vertex(Vec<3, float>(p.x, p.y, 0.0f), 0);
        tessellator.end_contour();
    }
    tessellator.end_polygon();

    // The input is read in the loop above, so it may be emptied only now. Without any elements it
    // stays empty.
    polygons.clear();
    const std::vector<Tessellator::Vertex *> &vertices = tessellator.vertices();
    for (const std::vector<unsigned int> &loop : tessellator.elements()) {
        GenericPolygon<float> polygon;
        polygon.reserve(loop.size());
        for (const unsigned int id : loop) {
            const std::vector<double> &values = vertices[id]->values;
            // Input coordinates survive the trip through double; crossing points are rounded to
            // float here.
            polygon.push_back(Vec<2, float>(static_cast<float>(values[0]), static_cast<float>(values[1])));
        }
        polygons.push_back(std::move(polygon));
    }
}

// Two counter-clockwise polygons overlap with winding 2, which is inside; with opposite
// orientations the overlap is 1 - 1 = 0 and is left out.
void union_of(std::vector<GenericPolygon<float>> &polygons) {
    tessellate(polygons, Tessellator::WINDING_NONZERO);
}

void intersection_of(const GenericPolygon<float> &a, const GenericPolygon<float> &b,
                     std::vector<GenericPolygon<float>> &result) {
    // a and b must not be elements of result, which is emptied before they are copied.
    result.clear();
    result.push_back(a);
    result.push_back(b);
    // Where both cover, two equal orientations give 2 or -2, and the rule accepts either; opposite
    // ones cancel to 0.
    tessellate(result, Tessellator::WINDING_ABS_GEQ_TWO);
}

void difference_of(const GenericPolygon<float> &a, const GenericPolygon<float> &b,
                   std::vector<GenericPolygon<float>> &result) {
    result.clear();
    result.push_back(a);
    // The copy in result is turned, so the caller's polygon keeps its orientation.
    if (runs_clockwise(result.back()))
        reverse_keeping_first(result.back());
    result.push_back(b);
    if (!runs_clockwise(result.back()))
        reverse_keeping_first(result.back());
    // With a counter-clockwise and b clockwise, the winding number is 1 in a alone, 0 in the
    // overlap and -1 in b alone, so the positive rule keeps just the first.
    tessellate(result, Tessellator::WINDING_POSITIVE);
}

} // namespace csg

} // namespace tq
