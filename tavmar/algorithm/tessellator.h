#ifndef TAVMAR_ALGORITHM_TESSELLATOR_H
#define TAVMAR_ALGORITHM_TESSELLATOR_H

#include <cstddef>
#include <unordered_map>
#include <vector>

#include <tavmar/algorithm/export.h>
#include <tavmar/basic/polygon.h>
#include <tavmar/basic/vec.h>

class GLUtesselator;

namespace tq {

namespace internal {
class VertexManager;
}

// Triangulates planar polygons with holes, given as contours of vertices carrying any number of attribute
// values, with the GLU polygon tessellator (no OpenGL context needed). Equal vertices are shared; vertices
// made at intersections get attribute values interpolated from the crossing edges. In boundary-only mode
// each element is one closed boundary loop of the filled region instead of a triangle.
// Vertices and elements accumulate over polygons until reset(). One thread at a time per object.
class TAV_ALGORITHM_EXPORT Tessellator {
public:
    // One vertex as the caller sees it: its values (x, y, z first, then any attributes) and the caller's id.
    struct Vertex {
        explicit Vertex(int idx = 0) : index(idx) {}

        // Appends the components of a fixed-size vector, each converted to double.
        template <class T> void append(const T &v) {
            for (std::size_t i = 0; i < T::size(); ++i)
                values.push_back(static_cast<double>(v[i]));
        }

        std::vector<double> values;
        int index; // the caller's id; -1 for a vertex made at an intersection
    };

    // The GLU winding-rule constants.
    enum WindingRule {
        WINDING_ODD = 100130,
        WINDING_NONZERO = 100131,
        WINDING_POSITIVE = 100132,
        WINDING_NEGATIVE = 100133,
        WINDING_ABS_GEQ_TWO = 100134
    };

    // Winding rule odd, tolerance 0, boundary-only off. When GLU cannot create its tessellator an error is
    // logged and every operation does nothing.
    Tessellator();
    ~Tessellator();

    Tessellator(const Tessellator &) = delete;
    Tessellator &operator=(const Tessellator &) = delete;

    // Starts a polygon; contours running counter-clockwise seen from where the normal points count +1.
    void begin_polygon(const Vec<3, float> &normal);
    // Starts a polygon with the normal given last (computed by GLU when none was given).
    void begin_polygon();
    void begin_contour();

    // Vertices of one polygon must carry the same number of values, at least 3; a vertex with fewer
    // values or a NaN coordinate is ignored with a warning.
    void add_vertex(const Vertex &v);
    void add_vertex(const Vec<3, float> &p, int index = 0);
    void add_vertex(const Vec<3, float> &p, const Vec<2, float> &t, int index = 0);
    void add_vertex(const Vec<3, float> &p, const Vec<3, float> &a, int index = 0);
    void add_vertex(const Vec<3, float> &p, const Vec<3, float> &a, const Vec<2, float> &t, int index = 0);
    void add_vertex(const Vec<3, float> &p, const Vec<3, float> &a, const Vec<3, float> &b, int index = 0);
    void add_vertex(const Vec<3, float> &p, const Vec<3, float> &a, const Vec<3, float> &b, const Vec<2, float> &t,
                    int index = 0);
    void add_vertex(const float *values, unsigned int size, int index = 0);

    void end_contour();
    // Computes the result; the elements are readable when this returns.
    void end_polygon();

    // The distinct vertices; an element's ids are positions in this list.
    const std::vector<Vertex *> &vertices() const;
    // Every element since construction or the last reset(): triangles of 3 ids, or boundary loops.
    const std::vector<std::vector<unsigned int>> &elements() const { return triangle_list_; }
    // The number of elements made since the last begin_polygon.
    int polygon_element_count() const { return polygon_element_count_; }

    void set_winding_rule(WindingRule rule);
    void set_boundary_only(bool flag);

    // Forgets vertices and elements; ids start again at 0. Winding rule, boundary-only and normal stay.
    void reset();

private:
    void _add_element(const std::vector<unsigned int> &ids);

    static void beginCallback(unsigned int type, void *polygon_data);
    static void vertexCallback(void *vertex_data, void *polygon_data);
    static void endCallback(void *polygon_data);
    static void combineCallback(const double coords[3], void *vertex_data[4], const float weight[4], void **out_data,
                                void *polygon_data);

    GLUtesselator *glu_tessellator_;
    internal::VertexManager *vertex_manager_;
    unsigned int primitive_type_;
    std::vector<std::vector<unsigned int>> triangle_list_;
    int polygon_element_count_;
    std::vector<unsigned int> vertex_ids_;
    unsigned int vertex_size_;
};

namespace internal {

// The distinct vertices of one tessellator, owned, in creation order (a vertex's position is its id).
// Vertices are equal when their values are (0.0 and -0.0 alike); the index takes no part, so a later
// equal vertex is merged into the first one and keeps the first one's index.
class TAV_ALGORITHM_EXPORT VertexManager {
public:
    VertexManager() = default;
    ~VertexManager();

    VertexManager(const VertexManager &) = delete;
    VertexManager &operator=(const VertexManager &) = delete;

    // The shared vertex equal to v, created as a copy of v when there is none.
    Tessellator::Vertex *find_or_create(const Tessellator::Vertex &v);
    // Position of a shared vertex of this manager in the vertex list; -1 when it is not one.
    long position_of(const Tessellator::Vertex *v) const;

    const std::vector<Tessellator::Vertex *> &vertices() const { return vertices_; }
    void clear();

private:
    std::vector<Tessellator::Vertex *> vertices_;
    std::vector<std::size_t> next_same_hash_;                 // per vertex: the next vertex with the same hash, or npos
    std::unordered_map<std::size_t, std::size_t> hash_index_; // hash -> first vertex with that hash
};

} // namespace internal

// Hash of a range of doubles; 0.0 and -0.0 hash alike. 0 for an empty range.
TAV_ALGORITHM_EXPORT std::size_t hash(const double *first, const double *last);

// Boolean operations on plane polygons by their winding numbers. Each replaces or fills a vector with the
// boundary loops of the resulting region: outer boundaries counter-clockwise, holes clockwise (y up).
// Input that yields no region leaves the vector empty.
namespace csg {

// Replaces polygons by the boundary loops of the region whose winding number satisfies rule.
TAV_ALGORITHM_EXPORT void tessellate(std::vector<GenericPolygon<float>> &polygons, Tessellator::WindingRule rule);
// The region covered by any polygon, each taken with the orientation it has.
TAV_ALGORITHM_EXPORT void union_of(std::vector<GenericPolygon<float>> &polygons);
// The region covered by both a and b, each taken with the orientation it has.
TAV_ALGORITHM_EXPORT void intersection_of(const GenericPolygon<float> &a, const GenericPolygon<float> &b,
                                          std::vector<GenericPolygon<float>> &result);
// The region inside a and outside b, whatever their orientations.
TAV_ALGORITHM_EXPORT void difference_of(const GenericPolygon<float> &a, const GenericPolygon<float> &b,
                                        std::vector<GenericPolygon<float>> &result);

} // namespace csg

} // namespace tq

#endif
