#ifndef TAVMAR_CORE_GRAPH_H
#define TAVMAR_CORE_GRAPH_H

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <iterator>
#include <string>
#include <vector>

#include <tavmar/basic/vec.h>
#include <tavmar/core/export.h>
#include <tavmar/core/model.h>
#include <tavmar/core/property.h>

namespace tq {

// Vertices with positions joined by straight edges, with named vertex, edge and model properties.
// Elements are never removed. Not thread-safe: one thread at a time.
class TAV_CORE_EXPORT Graph : public virtual Model {
public:
    // A signed 32-bit index; -1 is invalid.
    class BaseHandle {
    public:
        explicit BaseHandle(int idx = -1) : idx_(idx) {}
        int idx() const { return idx_; }
        void reset() { idx_ = -1; }
        bool is_valid() const { return idx_ >= 0; }
        bool operator==(const BaseHandle &h) const { return idx_ == h.idx_; }
        bool operator!=(const BaseHandle &h) const { return idx_ != h.idx_; }
        bool operator<(const BaseHandle &h) const { return idx_ < h.idx_; }

        struct Hash {
            std::size_t operator()(const BaseHandle &h) const { return std::hash<int>()(h.idx()); }
        };

    private:
        int idx_;
    };

    struct Vertex : public BaseHandle {
        explicit Vertex(int idx = -1) : BaseHandle(idx) {}
    };

    struct Edge : public BaseHandle {
        explicit Edge(int idx = -1) : BaseHandle(idx) {}
    };

    // The incident edges of a vertex, in the order they were added; a self-loop appears twice.
    struct VertexConnectivity {
        std::vector<Edge> edges_;
    };

    // The two vertices of an edge: element 0 is the first vertex given to add_edge, element 1 the second.
    struct EdgeConnectivity {
        Vertex vertex_[2];
        Vertex &operator[](std::size_t i) { return vertex_[i]; }
        const Vertex &operator[](std::size_t i) const { return vertex_[i]; }
    };

    template <class T> class VertexProperty : public Property<T> {
    public:
        VertexProperty() = default;
        explicit VertexProperty(Property<T> p) : Property<T>(p) {}
        using Property<T>::operator[];
        typename Property<T>::reference operator[](Vertex v) {
            return Property<T>::operator[](static_cast<std::size_t>(v.idx()));
        }
        typename Property<T>::const_reference operator[](Vertex v) const {
            return Property<T>::operator[](static_cast<std::size_t>(v.idx()));
        }
    };

    template <class T> class EdgeProperty : public Property<T> {
    public:
        EdgeProperty() = default;
        explicit EdgeProperty(Property<T> p) : Property<T>(p) {}
        using Property<T>::operator[];
        typename Property<T>::reference operator[](Edge e) {
            return Property<T>::operator[](static_cast<std::size_t>(e.idx()));
        }
        typename Property<T>::const_reference operator[](Edge e) const {
            return Property<T>::operator[](static_cast<std::size_t>(e.idx()));
        }
    };

    // One entry, at index 0.
    template <class T> class ModelProperty : public Property<T> {
    public:
        ModelProperty() = default;
        explicit ModelProperty(Property<T> p) : Property<T>(p) {}
        using Property<T>::operator[];
    };

    // Index order; while the graph has garbage, elements flagged deleted are skipped.
    template <class Handle> class ElementIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Handle;
        using difference_type = std::ptrdiff_t;
        using pointer = const Handle *;
        using reference = const Handle &;

        explicit ElementIterator(Handle h = Handle(), const Graph *graph = nullptr) : hnd_(h), graph_(graph) {
            skip_deleted();
        }
        const Handle &operator*() const { return hnd_; }
        const Handle *operator->() const { return &hnd_; }
        bool operator==(const ElementIterator &rhs) const { return hnd_ == rhs.hnd_; }
        bool operator!=(const ElementIterator &rhs) const { return !(*this == rhs); }
        ElementIterator &operator++() {
            hnd_ = Handle(hnd_.idx() + 1);
            skip_deleted();
            return *this;
        }
        ElementIterator operator++(int) {
            ElementIterator tmp = *this;
            ++*this;
            return tmp;
        }

    private:
        void skip_deleted() {
            if (graph_ == nullptr || !graph_->has_garbage())
                return;
            while (graph_->is_valid(hnd_) && graph_->is_deleted(hnd_))
                hnd_ = Handle(hnd_.idx() + 1);
        }
        Handle hnd_;
        const Graph *graph_;
    };
    using VertexIterator = ElementIterator<Vertex>;
    using EdgeIterator = ElementIterator<Edge>;

    template <class Iterator> class ElementContainer {
    public:
        ElementContainer(Iterator begin, Iterator end) : begin_(begin), end_(end) {}
        Iterator begin() const { return begin_; }
        Iterator end() const { return end_; }

    private:
        Iterator begin_, end_;
    };
    using VertexContainer = ElementContainer<VertexIterator>;
    using EdgeContainer = ElementContainer<EdgeIterator>;

public:
    // Named "unknown", with "v:connectivity", "v:point", "v:deleted", "e:connectivity", "e:deleted" and one
    // model element.
    Graph();
    // All properties and the name; the box and links are not copied.
    Graph(const Graph &rhs);
    ~Graph() override;

    // All properties; the name, box and links stay.
    Graph &operator=(const Graph &rhs);
    // Connectivity, positions and deleted flags only.
    Graph &assign(const Graph &rhs);

    Vertex add_vertex(const Vec<3, float> &p);
    // An existing edge between a and b (either direction) is returned with a warning.
    Edge add_edge(const Vertex &a, const Vertex &b);

    // Log "Not implemented." and change nothing.
    void delete_vertex(Vertex v);
    void delete_edge(Edge e);
    void collect_garbage();

    // Keeps only the standard properties (empty) and drops every model property.
    void clear();
    // Reserves room in every vertex and edge array and one entry in every model array.
    void reserve(unsigned int n_vertices, unsigned int n_edges);

    unsigned int n_vertices() const { return vertices_size() - deleted_vertices_; }
    unsigned int n_edges() const { return edges_size() - deleted_edges_; }
    // Element slots, deleted ones included.
    unsigned int vertices_size() const { return static_cast<unsigned int>(vprops_.size()); }
    unsigned int edges_size() const { return static_cast<unsigned int>(eprops_.size()); }
    bool has_garbage() const { return garbage_; }

    bool is_valid(Vertex v) const { return 0 <= v.idx() && static_cast<unsigned int>(v.idx()) < vertices_size(); }
    bool is_valid(Edge e) const { return 0 <= e.idx() && static_cast<unsigned int>(e.idx()) < edges_size(); }
    bool is_deleted(Vertex v) const { return vdeleted_[v]; }
    bool is_deleted(Edge e) const { return edeleted_[e]; }

    // The first edge in a's incident list that joins a and b (in either order; for a == b, a loop at a);
    // invalid when there is none.
    Edge find_edge(Vertex a, Vertex b) const;
    // The number of incident edges (a self-loop counts twice).
    unsigned int valence(Vertex v) const { return static_cast<unsigned int>(vconn_[v].edges_.size()); }
    // Single precision.
    float edge_length(Edge e) const;
    // Vertex i (0 or 1) of e, in the order given to add_edge.
    Vertex vertex(Edge e, unsigned int i) const { return econn_[e].vertex_[i]; }
    // The incident edges of v in insertion order.
    const std::vector<Edge> &edges(Vertex v) const { return vconn_[v].edges_; }

    const Vec<3, float> &position(Vertex v) const { return vpoint_[v]; }
    Vec<3, float> &position(Vertex v) { return vpoint_[v]; }

    VertexContainer vertices() const {
        return VertexContainer(VertexIterator(Vertex(0), this),
                               VertexIterator(Vertex(static_cast<int>(vertices_size())), this));
    }
    EdgeContainer edges() const {
        return EdgeContainer(EdgeIterator(Edge(0), this), EdgeIterator(Edge(static_cast<int>(edges_size())), this));
    }

    const std::vector<Vec<3, float>> &points() const override { return vpoint_.vector(); }
    std::vector<Vec<3, float>> &points() override { return vpoint_.vector(); }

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
    std::vector<std::string> vertex_properties() const { return vprops_.properties(); }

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
    std::vector<std::string> edge_properties() const { return eprops_.properties(); }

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
    std::vector<std::string> model_properties() const { return mprops_.properties(); }

    // The model, vertex, edge and again the model properties; empty blocks are left out.
    void property_stats(std::ostream &output) const override;

private:
    void add_standard_properties();

    PropertyContainer vprops_;
    PropertyContainer eprops_;
    PropertyContainer mprops_;

    VertexProperty<VertexConnectivity> vconn_;
    EdgeProperty<EdgeConnectivity> econn_;
    VertexProperty<bool> vdeleted_;
    EdgeProperty<bool> edeleted_;
    VertexProperty<Vec<3, float>> vpoint_;

    unsigned int deleted_vertices_;
    unsigned int deleted_edges_;
    bool garbage_;
};

// "v" / "e" followed by the index.
TAV_CORE_EXPORT std::ostream &operator<<(std::ostream &os, Graph::Vertex v);
TAV_CORE_EXPORT std::ostream &operator<<(std::ostream &os, Graph::Edge e);

} // namespace tq

#endif
