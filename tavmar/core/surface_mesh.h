#ifndef TAVMAR_CORE_SURFACE_MESH_H
#define TAVMAR_CORE_SURFACE_MESH_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <tavmar/basic/vec.h>
#include <tavmar/core/export.h>
#include <tavmar/core/model.h>
#include <tavmar/core/property.h>

namespace tq {

class SurfaceMeshBuilder;

// A halfedge polygon mesh. Edge e owns halfedges 2e and 2e+1; all per-element data, connectivity
// included, lives in named properties. Deletion only marks elements; collect_garbage() compacts
// the arrays and renumbers, so handles held across it are stale. One thread at a time.
class TAV_CORE_EXPORT SurfaceMesh : public virtual Model {
public:
    // ---------------------------------------------------------------- handles

    class BaseHandle {
    public:
        explicit BaseHandle(int idx = -1) : idx_(idx) {}
        int idx() const { return idx_; }
        void reset() { idx_ = -1; }
        bool is_valid() const { return idx_ >= 0; }
        bool operator==(const BaseHandle &other) const { return idx_ == other.idx_; }
        bool operator!=(const BaseHandle &other) const { return idx_ != other.idx_; }
        bool operator<(const BaseHandle &other) const { return idx_ < other.idx_; }

        // Hashes a handle to its index, for unordered maps keyed by handles.
        struct Hash {
            std::size_t operator()(const BaseHandle &h) const { return static_cast<std::size_t>(h.idx()); }
        };

    protected:
        int idx_;
    };

    struct Vertex : public BaseHandle {
        explicit Vertex(int idx = -1) : BaseHandle(idx) {}
    };
    struct Halfedge : public BaseHandle {
        explicit Halfedge(int idx = -1) : BaseHandle(idx) {}
    };
    struct Edge : public BaseHandle {
        explicit Edge(int idx = -1) : BaseHandle(idx) {}
    };
    struct Face : public BaseHandle {
        explicit Face(int idx = -1) : BaseHandle(idx) {}
    };

    // ---------------------------------------------------------------- connectivity records

    struct VertexConnectivity {
        Halfedge halfedge; // leaving the vertex; a border one for a border vertex
    };
    struct HalfedgeConnectivity {
        Face face;     // invalid on the border
        Vertex vertex; // target
        Halfedge next;
        Halfedge prev;
    };
    struct FaceConnectivity {
        Halfedge halfedge;
    };

    // ---------------------------------------------------------------- property handles

    template <class T> class VertexProperty : public Property<T> {
    public:
        VertexProperty() = default;
        explicit VertexProperty(Property<T> p) : Property<T>(p) {}
        using Property<T>::operator[];
        decltype(auto) operator[](Vertex v) { return Property<T>::operator[](static_cast<std::size_t>(v.idx())); }
        decltype(auto) operator[](Vertex v) const { return Property<T>::operator[](static_cast<std::size_t>(v.idx())); }
    };
    template <class T> class HalfedgeProperty : public Property<T> {
    public:
        HalfedgeProperty() = default;
        explicit HalfedgeProperty(Property<T> p) : Property<T>(p) {}
        using Property<T>::operator[];
        decltype(auto) operator[](Halfedge h) { return Property<T>::operator[](static_cast<std::size_t>(h.idx())); }
        decltype(auto) operator[](Halfedge h) const {
            return Property<T>::operator[](static_cast<std::size_t>(h.idx()));
        }
    };
    template <class T> class EdgeProperty : public Property<T> {
    public:
        EdgeProperty() = default;
        explicit EdgeProperty(Property<T> p) : Property<T>(p) {}
        using Property<T>::operator[];
        decltype(auto) operator[](Edge e) { return Property<T>::operator[](static_cast<std::size_t>(e.idx())); }
        decltype(auto) operator[](Edge e) const { return Property<T>::operator[](static_cast<std::size_t>(e.idx())); }
    };
    template <class T> class FaceProperty : public Property<T> {
    public:
        FaceProperty() = default;
        explicit FaceProperty(Property<T> p) : Property<T>(p) {}
        using Property<T>::operator[];
        decltype(auto) operator[](Face f) { return Property<T>::operator[](static_cast<std::size_t>(f.idx())); }
        decltype(auto) operator[](Face f) const { return Property<T>::operator[](static_cast<std::size_t>(f.idx())); }
    };
    // Model properties hold one entry, at index 0.
    template <class T> class ModelProperty : public Property<T> {
    public:
        ModelProperty() = default;
        explicit ModelProperty(Property<T> p) : Property<T>(p) {}
        using Property<T>::operator[];
    };

    // ---------------------------------------------------------------- iteration over all elements

    // Visits every stored element in index order; with garbage present, deleted ones are skipped.
    template <class Handle> class ElementIterator {
    public:
        explicit ElementIterator(Handle h = Handle(), const SurfaceMesh *mesh = nullptr) : handle_(h), mesh_(mesh) {
            skip_deleted();
        }
        Handle operator*() const { return handle_; }
        bool operator==(const ElementIterator &other) const { return handle_ == other.handle_; }
        bool operator!=(const ElementIterator &other) const { return handle_ != other.handle_; }
        ElementIterator &operator++() {
            handle_ = Handle(handle_.idx() + 1);
            skip_deleted();
            return *this;
        }

    private:
        void skip_deleted() {
            if (!mesh_ || !mesh_->has_garbage())
                return;
            const int end = static_cast<int>(mesh_->stored_count(handle_));
            while (handle_.idx() >= 0 && handle_.idx() < end && mesh_->is_deleted(handle_))
                handle_ = Handle(handle_.idx() + 1);
        }
        Handle handle_;
        const SurfaceMesh *mesh_;
    };
    using VertexIterator = ElementIterator<Vertex>;
    using HalfedgeIterator = ElementIterator<Halfedge>;
    using EdgeIterator = ElementIterator<Edge>;
    using FaceIterator = ElementIterator<Face>;

    template <class Iterator> class ElementContainer {
    public:
        ElementContainer(Iterator begin, Iterator end) : begin_(begin), end_(end) {}
        Iterator begin() const { return begin_; }
        Iterator end() const { return end_; }

    private:
        Iterator begin_, end_;
    };
    using VertexContainer = ElementContainer<VertexIterator>;
    using HalfedgeContainer = ElementContainer<HalfedgeIterator>;
    using EdgeContainer = ElementContainer<EdgeIterator>;
    using FaceContainer = ElementContainer<FaceIterator>;

    // ---------------------------------------------------------------- traversals

    // Walks the halfedges of one ring, around a vertex (counter-clockwise, h -> opposite(prev(h)))
    // or around a face (h -> next(h)), once, and yields the halfedge, its target or its face.
    // Face rings around a vertex skip border halfedges.
    template <class Value> class RingIterator {
    public:
        RingIterator(const SurfaceMesh *mesh, Halfedge start, bool around_face, int lap)
            : mesh_(mesh), start_(start), current_(start), around_face_(around_face), lap_(lap) {}
        Value operator*() const {
            if constexpr (std::is_same<Value, Vertex>::value)
                return mesh_->target(current_);
            else if constexpr (std::is_same<Value, Face>::value)
                return mesh_->face(current_);
            else
                return current_;
        }
        bool operator==(const RingIterator &other) const { return current_ == other.current_ && lap_ == other.lap_; }
        bool operator!=(const RingIterator &other) const { return !(*this == other); }
        RingIterator &operator++() {
            do {
                current_ = around_face_ ? mesh_->next(current_) : mesh_->opposite(mesh_->prev(current_));
                if (current_ == start_)
                    ++lap_;
            } while (std::is_same<Value, Face>::value && lap_ == 0 && mesh_->is_border(current_));
            return *this;
        }

    private:
        const SurfaceMesh *mesh_;
        Halfedge start_, current_;
        bool around_face_;
        int lap_;
    };

    // An empty range when the start halfedge is invalid.
    template <class Value> class RingRange {
    public:
        RingRange(const SurfaceMesh *mesh, Halfedge start, bool around_face)
            : mesh_(mesh), start_(start), around_face_(around_face) {}
        RingIterator<Value> begin() const { return RingIterator<Value>(mesh_, start_, around_face_, 0); }
        RingIterator<Value> end() const {
            return RingIterator<Value>(mesh_, start_, around_face_, start_.is_valid() ? 1 : 0);
        }

    private:
        const SurfaceMesh *mesh_;
        Halfedge start_;
        bool around_face_;
    };
    using HalfedgeAroundVertexCirculator = RingRange<Halfedge>;
    using VertexAroundVertexCirculator = RingRange<Vertex>;
    using FaceAroundVertexCirculator = RingRange<Face>;
    using HalfedgeAroundFaceCirculator = RingRange<Halfedge>;
    using VertexAroundFaceCirculator = RingRange<Vertex>;

    // ---------------------------------------------------------------- life cycle

    SurfaceMesh();
    ~SurfaceMesh() override;
    SurfaceMesh(const SurfaceMesh &) = delete;

    // Copies every property; the Model part (name, box, links) is not copied.
    SurfaceMesh &operator=(const SurfaceMesh &other);
    // Copies only the standard properties.
    SurfaceMesh &assign(const SurfaceMesh &other);
    // Appends a copy of other (properties both meshes have under the same name and type).
    SurfaceMesh &join(const SurfaceMesh &other);

    // Removes every element and every non-standard property, model properties included.
    void clear();
    void reserve(unsigned int nv, unsigned int ne, unsigned int nf);
    void resize(unsigned int nv, unsigned int ne, unsigned int nf);

    // ---------------------------------------------------------------- construction

    Vertex add_vertex(const Vec<3, float> &p);
    // Invalid face (and the mesh unchanged) when the face would break the manifold border.
    // Callers pass at least three distinct, valid corners.
    Face add_face(const std::vector<Vertex> &vertices);
    Face add_triangle(Vertex v0, Vertex v1, Vertex v2);
    Face add_quad(Vertex v0, Vertex v1, Vertex v2, Vertex v3);

    // ---------------------------------------------------------------- counts and element state

    unsigned int vertices_size() const { return static_cast<unsigned int>(vprops_.size()); }
    unsigned int halfedges_size() const { return static_cast<unsigned int>(hprops_.size()); }
    unsigned int edges_size() const { return static_cast<unsigned int>(eprops_.size()); }
    unsigned int faces_size() const { return static_cast<unsigned int>(fprops_.size()); }

    unsigned int n_vertices() const { return vertices_size() - deleted_vertices_; }
    unsigned int n_halfedges() const { return 2 * n_edges(); }
    unsigned int n_edges() const { return edges_size() - deleted_edges_; }
    unsigned int n_faces() const { return faces_size() - deleted_faces_; }

    bool has_garbage() const { return garbage_; }

    bool is_deleted(Vertex v) const { return vdeleted_[v]; }
    bool is_deleted(Halfedge h) const { return edeleted_[edge_of(h)]; }
    bool is_deleted(Edge e) const { return edeleted_[e]; }
    bool is_deleted(Face f) const { return fdeleted_[f]; }

    bool is_valid(Vertex v) const { return v.idx() >= 0 && static_cast<unsigned int>(v.idx()) < vertices_size(); }
    bool is_valid(Halfedge h) const { return h.idx() >= 0 && static_cast<unsigned int>(h.idx()) < halfedges_size(); }
    bool is_valid(Edge e) const { return e.idx() >= 0 && static_cast<unsigned int>(e.idx()) < edges_size(); }
    bool is_valid(Face f) const { return f.idx() >= 0 && static_cast<unsigned int>(f.idx()) < faces_size(); }

    // ---------------------------------------------------------------- connectivity

    Halfedge out_halfedge(Vertex v) const { return vconn_[v].halfedge; }
    void set_out_halfedge(Vertex v, Halfedge h) { vconn_[v].halfedge = h; }
    bool is_isolated(Vertex v) const { return !out_halfedge(v).is_valid(); }

    Vertex target(Halfedge h) const { return hconn_[h].vertex; }
    Vertex source(Halfedge h) const { return target(opposite(h)); }
    void set_target(Halfedge h, Vertex v) { hconn_[h].vertex = v; }
    Face face(Halfedge h) const { return hconn_[h].face; }
    void set_face(Halfedge h, Face f) { hconn_[h].face = f; }
    Halfedge next(Halfedge h) const { return hconn_[h].next; }
    Halfedge prev(Halfedge h) const { return hconn_[h].prev; }
    // next(a) = b and prev(b) = a.
    void set_next(Halfedge a, Halfedge b) {
        hconn_[a].next = b;
        hconn_[b].prev = a;
    }
    Halfedge opposite(Halfedge h) const { return Halfedge(h.idx() ^ 1); }
    Edge edge_of(Halfedge h) const { return Edge(h.idx() >> 1); }
    Halfedge edge_halfedge(Edge e, unsigned int i) const { return Halfedge((e.idx() << 1) + static_cast<int>(i)); }
    Halfedge face_halfedge(Face f) const { return fconn_[f].halfedge; }
    void set_face_halfedge(Face f, Halfedge h) { fconn_[f].halfedge = h; }

    bool is_border(Halfedge h) const { return !face(h).is_valid(); }
    // An isolated vertex counts as on the border.
    bool is_border(Vertex v) const {
        const Halfedge h = out_halfedge(v);
        return !h.is_valid() || is_border(h);
    }
    bool is_border(Edge e) const { return is_border(edge_halfedge(e, 0)) || is_border(edge_halfedge(e, 1)); }

    Halfedge find_halfedge(Vertex start, Vertex end) const;
    Edge find_edge(Vertex a, Vertex b) const;

    // ---------------------------------------------------------------- iteration

    VertexIterator vertices_begin() const { return VertexIterator(Vertex(0), this); }
    VertexIterator vertices_end() const { return VertexIterator(Vertex(static_cast<int>(vertices_size())), this); }
    VertexContainer vertices() const { return VertexContainer(vertices_begin(), vertices_end()); }
    HalfedgeContainer halfedges() const {
        return HalfedgeContainer(HalfedgeIterator(Halfedge(0), this),
                                 HalfedgeIterator(Halfedge(static_cast<int>(halfedges_size())), this));
    }
    EdgeContainer edges() const {
        return EdgeContainer(EdgeIterator(Edge(0), this), EdgeIterator(Edge(static_cast<int>(edges_size())), this));
    }
    FaceContainer faces() const {
        return FaceContainer(FaceIterator(Face(0), this), FaceIterator(Face(static_cast<int>(faces_size())), this));
    }

    HalfedgeAroundVertexCirculator halfedges(Vertex v) const {
        return RingRange<Halfedge>(this, out_halfedge(v), false);
    }
    VertexAroundVertexCirculator vertices(Vertex v) const { return RingRange<Vertex>(this, out_halfedge(v), false); }
    FaceAroundVertexCirculator faces(Vertex v) const;
    HalfedgeAroundFaceCirculator halfedges(Face f) const { return RingRange<Halfedge>(this, face_halfedge(f), true); }
    VertexAroundFaceCirculator vertices(Face f) const { return RingRange<Vertex>(this, face_halfedge(f), true); }

    // ---------------------------------------------------------------- topology operators

    void delete_vertex(Vertex v);
    void delete_edge(Edge e);
    void delete_face(Face f);

    bool is_collapse_ok(Halfedge h) const;
    // Removes source(h), keeps target(h); positions are not moved. Ask is_collapse_ok first.
    void collapse(Halfedge h);
    bool is_flip_ok(Edge e) const;
    // Both faces of e must be triangles; ask is_flip_ok first.
    void flip(Edge e);
    // v must be isolated. The face becomes a fan of triangles around v.
    void split(Face f, Vertex v);
    // v must be isolated, the faces of e triangles. Returns the halfedge from the old source to v.
    Halfedge split(Edge e, Vertex v);
    // Splits the edge of h0 at the isolated vertex v; each face gains a corner.
    Halfedge insert_vertex(Halfedge h0, Vertex v);
    // h0 and h1 belong to the same face; returns the new halfedge from target(h0) to target(h1).
    Halfedge insert_edge(Halfedge h0, Halfedge h1);
    bool can_join_edges(Vertex v) const;
    bool join_edges(Vertex v);
    bool is_stitch_ok(Halfedge h0, Halfedge h1);
    void stitch(Halfedge h0, Halfedge h1);
    void triangulate(Face f);
    void triangulate();
    void reverse_orientation();

    // ---------------------------------------------------------------- geometry and queries

    const Vec<3, float> &position(Vertex v) const { return vpoint_[v]; }
    Vec<3, float> &position(Vertex v) { return vpoint_[v]; }
    const std::vector<Vec<3, float>> &points() const override { return vpoint_.vector(); }
    std::vector<Vec<3, float>> &points() override { return vpoint_.vector(); }

    Vec<3, float> compute_face_normal(Face f) const;
    Vec<3, float> compute_vertex_normal(Vertex v) const;
    void update_face_normals();
    void update_vertex_normals();
    // Decided by the corner at target(next(face_halfedge)) alone.
    bool is_degenerate(Face f) const;

    void collect_garbage();

    bool is_closed() const;
    bool is_triangle_mesh() const;
    bool is_quad_mesh() const;
    unsigned int valence(Vertex v) const;
    unsigned int valence(Face f) const;
    float edge_length(Edge e) const;
    float edge_length(Halfedge h) const;

    // Binary dump of connectivity, positions and "v:color". A mesh with garbage is written as
    // its garbage-collected copy. The file is replaced only when every byte was written.
    bool write(const std::string &file_name) const;
    // Refuses a truncated or inconsistent file (false and one error line); the mesh is then empty.
    bool read(const std::string &file_name);

    // ---------------------------------------------------------------- properties

    template <class T> VertexProperty<T> add_vertex_property(const std::string &name, const T t = T()) {
        return VertexProperty<T>(vprops_.add<T>(name, t));
    }
    template <class T> VertexProperty<T> get_vertex_property(const std::string &name) const {
        return VertexProperty<T>(vprops_.get<T>(name));
    }
    template <class T> VertexProperty<T> vertex_property(const std::string &name, const T t = T()) {
        return VertexProperty<T>(vprops_.get_or_add<T>(name, t));
    }
    template <class T> bool remove_vertex_property(VertexProperty<T> &p) { return vprops_.remove(p); }
    bool remove_vertex_property(const std::string &name) { return vprops_.remove(name); }

    template <class T> HalfedgeProperty<T> add_halfedge_property(const std::string &name, const T t = T()) {
        return HalfedgeProperty<T>(hprops_.add<T>(name, t));
    }
    template <class T> HalfedgeProperty<T> get_halfedge_property(const std::string &name) const {
        return HalfedgeProperty<T>(hprops_.get<T>(name));
    }
    template <class T> HalfedgeProperty<T> halfedge_property(const std::string &name, const T t = T()) {
        return HalfedgeProperty<T>(hprops_.get_or_add<T>(name, t));
    }
    template <class T> bool remove_halfedge_property(HalfedgeProperty<T> &p) { return hprops_.remove(p); }
    bool remove_halfedge_property(const std::string &name) { return hprops_.remove(name); }

    template <class T> EdgeProperty<T> add_edge_property(const std::string &name, const T t = T()) {
        return EdgeProperty<T>(eprops_.add<T>(name, t));
    }
    template <class T> EdgeProperty<T> get_edge_property(const std::string &name) const {
        return EdgeProperty<T>(eprops_.get<T>(name));
    }
    template <class T> EdgeProperty<T> edge_property(const std::string &name, const T t = T()) {
        return EdgeProperty<T>(eprops_.get_or_add<T>(name, t));
    }
    template <class T> bool remove_edge_property(EdgeProperty<T> &p) { return eprops_.remove(p); }
    bool remove_edge_property(const std::string &name) { return eprops_.remove(name); }

    template <class T> FaceProperty<T> add_face_property(const std::string &name, const T t = T()) {
        return FaceProperty<T>(fprops_.add<T>(name, t));
    }
    template <class T> FaceProperty<T> get_face_property(const std::string &name) const {
        return FaceProperty<T>(fprops_.get<T>(name));
    }
    template <class T> FaceProperty<T> face_property(const std::string &name, const T t = T()) {
        return FaceProperty<T>(fprops_.get_or_add<T>(name, t));
    }
    template <class T> bool remove_face_property(FaceProperty<T> &p) { return fprops_.remove(p); }
    bool remove_face_property(const std::string &name) { return fprops_.remove(name); }

    template <class T> ModelProperty<T> add_model_property(const std::string &name, const T t = T()) {
        return ModelProperty<T>(mprops_.add<T>(name, t));
    }
    template <class T> ModelProperty<T> get_model_property(const std::string &name) const {
        return ModelProperty<T>(mprops_.get<T>(name));
    }
    template <class T> ModelProperty<T> model_property(const std::string &name, const T t = T()) {
        return ModelProperty<T>(mprops_.get_or_add<T>(name, t));
    }
    template <class T> bool remove_model_property(ModelProperty<T> &p) { return mprops_.remove(p); }
    bool remove_model_property(const std::string &name) { return mprops_.remove(name); }

    std::vector<std::string> vertex_properties() const { return vprops_.properties(); }
    std::vector<std::string> halfedge_properties() const { return hprops_.properties(); }
    std::vector<std::string> edge_properties() const { return eprops_.properties(); }
    std::vector<std::string> face_properties() const { return fprops_.properties(); }
    std::vector<std::string> model_properties() const { return mprops_.properties(); }

    void property_stats(std::ostream &output) const override;

private:
    friend class SurfaceMeshBuilder;

    unsigned int stored_count(Vertex) const { return vertices_size(); }
    unsigned int stored_count(Halfedge) const { return halfedges_size(); }
    unsigned int stored_count(Edge) const { return edges_size(); }
    unsigned int stored_count(Face) const { return faces_size(); }

    Halfedge new_edge(Vertex start, Vertex end);
    Face new_face();
    void adjust_outgoing_halfedge(Vertex v);
    void adjust_outgoing_halfedges();
    void bind_standard_properties(bool add_missing);
    void mark_deleted(Vertex v);
    void mark_deleted(Edge e);
    void mark_deleted(Face f);

    void remove_edge(Halfedge h);
    void remove_loop(Halfedge h);
    // Whether an edge joins a and b: the two rings are walked in step, so the cost is that of the smaller.
    bool is_joined(Vertex a, Vertex b) const;
    // Whether a has fewer outgoing halfedges than b, at the cost of the smaller ring.
    bool is_ring_shorter(Vertex a, Vertex b) const;
    bool can_merge_vertices(Halfedge x, Halfedge y) const;

    PropertyContainer vprops_;
    PropertyContainer hprops_;
    PropertyContainer eprops_;
    PropertyContainer fprops_;
    PropertyContainer mprops_;

    VertexProperty<VertexConnectivity> vconn_;
    HalfedgeProperty<HalfedgeConnectivity> hconn_;
    FaceProperty<FaceConnectivity> fconn_;
    VertexProperty<Vec<3, float>> vpoint_;
    VertexProperty<bool> vdeleted_;
    EdgeProperty<bool> edeleted_;
    FaceProperty<bool> fdeleted_;
    VertexProperty<Vec<3, float>> vnormal_;
    FaceProperty<Vec<3, float>> fnormal_;

    unsigned int deleted_vertices_ = 0;
    unsigned int deleted_edges_ = 0;
    unsigned int deleted_faces_ = 0;
    bool garbage_ = false;

    // Scratch data of add_face, reused by every call; not part of the mesh's state.
    std::vector<Vertex> add_face_vertices_;
    std::vector<Halfedge> add_face_halfedges_;
    std::vector<bool> add_face_is_new_;
    std::vector<bool> add_face_needs_adjust_;
    std::vector<std::pair<Halfedge, Halfedge>> add_face_links_;
    std::vector<Halfedge> add_face_free_gaps_;
};

// Written as the element letter and the index: "v12", "h3", "e0", "f7".
TAV_CORE_EXPORT std::ostream &operator<<(std::ostream &os, SurfaceMesh::Vertex v);
TAV_CORE_EXPORT std::ostream &operator<<(std::ostream &os, SurfaceMesh::Halfedge h);
TAV_CORE_EXPORT std::ostream &operator<<(std::ostream &os, SurfaceMesh::Edge e);
TAV_CORE_EXPORT std::ostream &operator<<(std::ostream &os, SurfaceMesh::Face f);

} // namespace tq

#endif
