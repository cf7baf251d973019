#ifndef TAVMAR_CORE_POLY_MESH_H
#define TAVMAR_CORE_POLY_MESH_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <istream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <tavmar/basic/vec.h>
#include <tavmar/core/export.h>
#include <tavmar/core/model.h>
#include <tavmar/core/property.h>

namespace tq {

// A polyhedral (cell) mesh: vertices, edges, faces with two half-faces each (2f in the order the
// face was added, 2f + 1 reversed) and cells bounded by half-faces. Every relation is stored on both
// sides in ordered sets. Elements are never removed. The building operations and queries trust
// their handles. One thread at a time.
class TAV_CORE_EXPORT PolyMesh : public virtual Model {
public:
    class BaseHandle {
    public:
        explicit BaseHandle(int idx = -1) : idx_(idx) {}
        int idx() const { return idx_; }
        void reset() { idx_ = -1; }
        bool is_valid() const { return idx_ >= 0; }
        bool operator==(const BaseHandle &other) const { return idx_ == other.idx_; }
        bool operator!=(const BaseHandle &other) const { return idx_ != other.idx_; }
        bool operator<(const BaseHandle &other) const { return idx_ < other.idx_; }

        struct Hash {
            std::size_t operator()(const BaseHandle &h) const { return static_cast<std::size_t>(h.idx()); }
        };

    protected:
        int idx_;
    };

    struct Vertex : public BaseHandle {
        explicit Vertex(int idx = -1) : BaseHandle(idx) {}
    };
    struct Edge : public BaseHandle {
        explicit Edge(int idx = -1) : BaseHandle(idx) {}
    };
    struct HalfFace : public BaseHandle {
        explicit HalfFace(int idx = -1) : BaseHandle(idx) {}
    };
    struct Face : public BaseHandle {
        explicit Face(int idx = -1) : BaseHandle(idx) {}
    };
    struct Cell : public BaseHandle {
        explicit Cell(int idx = -1) : BaseHandle(idx) {}
    };

    // Records write and read themselves in the binary layout: a set or list is a uint32 count and
    // int32 handles (sets ascending), a single handle one int32, little-endian. read() takes the next
    // record of the stream; a stream that ends early is left failed (the caller checks it) with the
    // record holding what was read, so a hostile count costs no more memory than the stream holds.
    struct TAV_CORE_EXPORT VertexConnectivity {
        std::set<Vertex> vertices;
        std::set<Edge> edges;
        std::set<HalfFace> half_faces;
        std::set<Cell> cells;
        void write(std::ostream &output) const;
        void read(std::istream &input);
    };
    struct TAV_CORE_EXPORT EdgeConnectivity {
        std::vector<Vertex> vertices; // the two ends, in the order of the face loop that made the edge
        std::set<HalfFace> half_faces;
        std::set<Cell> cells;
        void write(std::ostream &output) const;
        void read(std::istream &input);
    };
    struct TAV_CORE_EXPORT HalfFaceConnectivity {
        std::vector<Vertex> vertices; // the loop of this side
        std::set<Edge> edges;
        Cell cell;
        HalfFace opposite;
        void write(std::ostream &output) const;
        void read(std::istream &input);
    };
    struct TAV_CORE_EXPORT CellConnectivity {
        std::set<Vertex> vertices;
        std::set<Edge> edges;
        std::vector<HalfFace> half_faces; // in the order given to add_cell
        void write(std::ostream &output) const;
        void read(std::istream &input);
    };

    template <class T, class Handle> class TypedProperty : public Property<T> {
    public:
        TypedProperty() = default;
        explicit TypedProperty(Property<T> p) : Property<T>(p) {}
        using Property<T>::operator[];
        decltype(auto) operator[](Handle h) { return Property<T>::operator[](static_cast<std::size_t>(h.idx())); }
        decltype(auto) operator[](Handle h) const { return Property<T>::operator[](static_cast<std::size_t>(h.idx())); }
    };
    template <class T> using VertexProperty = TypedProperty<T, Vertex>;
    template <class T> using EdgeProperty = TypedProperty<T, Edge>;
    template <class T> using HalfFaceProperty = TypedProperty<T, HalfFace>;
    template <class T> using FaceProperty = TypedProperty<T, Face>;
    template <class T> using CellProperty = TypedProperty<T, Cell>;
    // One entry, at index 0.
    template <class T> class ModelProperty : public Property<T> {
    public:
        ModelProperty() = default;
        explicit ModelProperty(Property<T> p) : Property<T>(p) {}
        using Property<T>::operator[];
    };

    PolyMesh();
    ~PolyMesh() override;
    PolyMesh(const PolyMesh &) = delete;
    // Copies every property; the Model part is not copied.
    PolyMesh &operator=(const PolyMesh &other);
    // Copies only the five standard properties.
    PolyMesh &assign(const PolyMesh &other);
    // Removes every element and every non-standard property.
    void clear();

    // ---------------------------------------------------------------- counts and records

    unsigned int n_vertices() const { return static_cast<unsigned int>(vprops_.size()); }
    unsigned int n_edges() const { return static_cast<unsigned int>(eprops_.size()); }
    unsigned int n_half_faces() const { return static_cast<unsigned int>(hprops_.size()); }
    unsigned int n_faces() const { return static_cast<unsigned int>(fprops_.size()); }
    unsigned int n_cells() const { return static_cast<unsigned int>(cprops_.size()); }

    const std::set<Vertex> &vertices(Vertex v) const { return vconn_[v].vertices; }
    const std::set<Edge> &edges(Vertex v) const { return vconn_[v].edges; }
    const std::set<HalfFace> &half_faces(Vertex v) const { return vconn_[v].half_faces; }
    const std::set<Cell> &cells(Vertex v) const { return vconn_[v].cells; }
    const std::vector<Vertex> &vertices(Edge e) const { return econn_[e].vertices; }
    const std::set<HalfFace> &half_faces(Edge e) const { return econn_[e].half_faces; }
    const std::set<Cell> &cells(Edge e) const { return econn_[e].cells; }
    const std::vector<Vertex> &vertices(HalfFace h) const { return hconn_[h].vertices; }
    const std::set<Edge> &edges(HalfFace h) const { return hconn_[h].edges; }
    Cell cell(HalfFace h) const { return hconn_[h].cell; }
    HalfFace opposite(HalfFace h) const { return hconn_[h].opposite; }
    const std::set<Vertex> &vertices(Cell c) const { return cconn_[c].vertices; }
    const std::set<Edge> &edges(Cell c) const { return cconn_[c].edges; }
    const std::vector<HalfFace> &half_faces(Cell c) const { return cconn_[c].half_faces; }
    Face face(HalfFace h) const { return Face(h.idx() / 2); }
    HalfFace half_face(Face f, unsigned int i) const { return HalfFace(2 * f.idx() + static_cast<int>(i)); }

    const Vec<3, float> &position(Vertex v) const { return vpoint_[v]; }
    Vec<3, float> &position(Vertex v) { return vpoint_[v]; }
    const std::vector<Vec<3, float>> &points() const override { return vpoint_.vector(); }
    std::vector<Vec<3, float>> &points() override { return vpoint_.vector(); }

    // A half-face without a cell; an edge or face with such a half-face.
    bool is_border(Edge e) const;
    bool is_border(HalfFace h) const { return !cell(h).is_valid(); }
    bool is_border(Face f) const { return is_border(half_face(f, 0)) || is_border(half_face(f, 1)); }

    // ---------------------------------------------------------------- building

    Vertex add_vertex(const Vec<3, float> &p);
    // The existing half-face when the loop (or a rotation of it) was added before, its opposite
    // for the reversed loop; otherwise a new face, whose first half-face is returned.
    HalfFace add_face(const std::vector<Vertex> &loop);
    HalfFace add_triangle(Vertex v0, Vertex v1, Vertex v2);
    HalfFace add_quad(Vertex v0, Vertex v1, Vertex v2, Vertex v3);
    // A half-face that already had a cell is taken over by the new one.
    Cell add_cell(const std::vector<HalfFace> &half_faces);
    // With c3 on the side the normal of (c0, c1, c2) points to, every half-face normal points out.
    Cell add_tetra(Vertex c0, Vertex c1, Vertex c2, Vertex c3);
    // c0..c3 the bottom counter-clockwise from above, c4..c7 the top above them.
    Cell add_hexa(Vertex c0, Vertex c1, Vertex c2, Vertex c3, Vertex c4, Vertex c5, Vertex c6, Vertex c7);

    // ---------------------------------------------------------------- queries

    Edge find_edge(Vertex a, Vertex b) const;
    // Same loop up to a cyclic rotation, same direction; invalid when none. An empty loop gives invalid.
    HalfFace find_half_face(const std::vector<Vertex> &loop) const;
    // The vertex loops of every half-face without a cell, in half-face order.
    void extract_boundary(std::vector<std::vector<Vertex>> &loops) const;
    // Decided by the first three corners of half-face 2f; a triangle is degenerate when they are
    // collinear in any order. A loop of fewer than three vertices is degenerate.
    bool is_degenerate(Face f) const;
    Vec<3, float> compute_face_normal(Face f) const;
    float edge_length(Edge e) const;
    bool is_tetraheral_mesh() const;
    void update_face_normals();
    void update_vertex_normals();

    // ---------------------------------------------------------------- binary file

    // Counts V, E, F, C (uint32), then the vertex, edge, 2F half-face and cell records and V
    // positions. False ("empty polyhedral mesh") without vertices, faces or cells; the target is
    // replaced only when every byte was written.
    bool write(const std::string &file_name) const;
    // Refuses (false, one error line, mesh left empty) a file that ends early, holds more than its
    // records or an index outside the counts. True when V, F and C are all above 0.
    bool read(const std::string &file_name);

    // ---------------------------------------------------------------- properties

#define TAV_POLY_MESH_PROPERTY_FAMILY(kind, Kind, container)                                                           \
    template <class T> Kind##Property<T> add_##kind##_property(const std::string &name, const T t = T()) {             \
        return Kind##Property<T>(container.add<T>(name, t));                                                           \
    }                                                                                                                  \
    template <class T> Kind##Property<T> get_##kind##_property(const std::string &name) const {                        \
        return Kind##Property<T>(container.get<T>(name));                                                              \
    }                                                                                                                  \
    template <class T> Kind##Property<T> kind##_property(const std::string &name, const T t = T()) {                   \
        return Kind##Property<T>(container.get_or_add<T>(name, t));                                                    \
    }                                                                                                                  \
    template <class T> bool remove_##kind##_property(Kind##Property<T> &p) {                                           \
        return container.remove(p);                                                                                    \
    }                                                                                                                  \
    bool remove_##kind##_property(const std::string &name) {                                                           \
        return container.remove(name);                                                                                 \
    }                                                                                                                  \
    std::vector<std::string> kind##_properties() const {                                                               \
        return container.properties();                                                                                 \
    }

    TAV_POLY_MESH_PROPERTY_FAMILY(vertex, Vertex, vprops_)
    TAV_POLY_MESH_PROPERTY_FAMILY(edge, Edge, eprops_)
    TAV_POLY_MESH_PROPERTY_FAMILY(half_face, HalfFace, hprops_)
    TAV_POLY_MESH_PROPERTY_FAMILY(face, Face, fprops_)
    TAV_POLY_MESH_PROPERTY_FAMILY(cell, Cell, cprops_)
    TAV_POLY_MESH_PROPERTY_FAMILY(model, Model, mprops_)
#undef TAV_POLY_MESH_PROPERTY_FAMILY

    void property_stats(std::ostream &output) const override;

private:
    void bind_standard_properties();

    PropertyContainer vprops_;
    PropertyContainer eprops_;
    PropertyContainer hprops_;
    PropertyContainer fprops_;
    PropertyContainer cprops_;
    PropertyContainer mprops_;

    VertexProperty<VertexConnectivity> vconn_;
    EdgeProperty<EdgeConnectivity> econn_;
    HalfFaceProperty<HalfFaceConnectivity> hconn_;
    CellProperty<CellConnectivity> cconn_;
    VertexProperty<Vec<3, float>> vpoint_;
};

namespace internal {

// A list of handles as a uint32 count and the int32 handles, in the container's order.
template <class Handles> void write_handles(std::ostream &output, const Handles &handles) {
    const std::uint32_t count = static_cast<std::uint32_t>(handles.size());
    output.write(reinterpret_cast<const char *>(&count), sizeof(count));
    for (const auto &h : handles) {
        const std::int32_t idx = h.idx();
        output.write(reinterpret_cast<const char *>(&idx), sizeof(idx));
    }
}

// Reads a list written by write_handles, passing each index to `take`. Memory grows with the bytes actually
// read, never with the stored count alone. False when the stream ends inside the list; a stream that ends
// before the count gives no index.
template <class Take> bool read_indices(std::istream &input, Take take) {
    std::uint32_t count = 0;
    if (!input.read(reinterpret_cast<char *>(&count), sizeof(count)))
        return true;
    constexpr std::uint32_t kChunk = 4096;
    std::int32_t buffer[kChunk];
    std::uint32_t remaining = count;
    while (remaining > 0) {
        const std::uint32_t n = remaining < kChunk ? remaining : kChunk;
        input.read(reinterpret_cast<char *>(buffer), static_cast<std::streamsize>(n * sizeof(std::int32_t)));
        const std::uint32_t got = static_cast<std::uint32_t>(input.gcount()) / sizeof(std::int32_t);
        for (std::uint32_t i = 0; i < got; ++i)
            take(buffer[i]);
        if (got < n)
            return false;
        remaining -= n;
    }
    return true;
}

// A set of handles as a uint32 count and the int32 handles in ascending order.
template <class T> void write(std::ostream &output, const std::set<T> &handles) {
    write_handles(output, handles);
}

// Replaces `handles` with the distinct values of the next set in the stream (count 0 when the
// stream fails). Handles missing because the stream ended early read as -1.
template <class T> void read(std::istream &input, std::set<T> &handles) {
    handles.clear();
    if (!read_indices(input, [&handles](std::int32_t idx) { handles.insert(T(idx)); }))
        handles.insert(T(-1));
}

} // namespace internal

} // namespace tq

#endif
