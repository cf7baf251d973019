#ifndef TAVMAR_CORE_POINT_CLOUD_H
#define TAVMAR_CORE_POINT_CLOUD_H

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

// A set of points, each with a position ("v:point") and any number of named vertex properties, plus a
// one-entry container of model properties. Deleting only flags a point; collect_garbage() compacts.
// Not thread-safe: one thread at a time.
class TAV_CORE_EXPORT PointCloud : public virtual Model {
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

    // Indexed by vertex handle (and by index).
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

    // One entry, at index 0.
    template <class T> class ModelProperty : public Property<T> {
    public:
        ModelProperty() = default;
        explicit ModelProperty(Property<T> p) : Property<T>(p) {}
        using Property<T>::operator[];
    };

    // Visits every index; while the cloud has garbage, skips deleted points.
    class VertexIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Vertex;
        using difference_type = std::ptrdiff_t;
        using pointer = const Vertex *;
        using reference = const Vertex &;

        explicit VertexIterator(Vertex v = Vertex(), const PointCloud *cloud = nullptr) : hnd_(v), cloud_(cloud) {
            skip_deleted();
        }
        const Vertex &operator*() const { return hnd_; }
        const Vertex *operator->() const { return &hnd_; }
        bool operator==(const VertexIterator &rhs) const { return hnd_ == rhs.hnd_; }
        bool operator!=(const VertexIterator &rhs) const { return !(*this == rhs); }
        VertexIterator &operator++() {
            hnd_ = Vertex(hnd_.idx() + 1);
            skip_deleted();
            return *this;
        }
        VertexIterator operator++(int) {
            VertexIterator tmp = *this;
            ++*this;
            return tmp;
        }

    private:
        void skip_deleted() {
            if (cloud_ == nullptr || !cloud_->has_garbage())
                return;
            while (cloud_->is_valid(hnd_) && cloud_->is_deleted(hnd_))
                hnd_ = Vertex(hnd_.idx() + 1);
        }
        Vertex hnd_;
        const PointCloud *cloud_;
    };

    // The range [first point, vertices_size()).
    class VertexContainer {
    public:
        VertexContainer(VertexIterator begin, VertexIterator end) : begin_(begin), end_(end) {}
        VertexIterator begin() const { return begin_; }
        VertexIterator end() const { return end_; }

    private:
        VertexIterator begin_, end_;
    };

public:
    // Named "unknown", with the vertex properties "v:point" and "v:deleted" and one model element.
    PointCloud();
    // All properties and the name; the box and links are not copied.
    PointCloud(const PointCloud &rhs);
    ~PointCloud() override;

    // All properties; the name, box and links stay.
    PointCloud &operator=(const PointCloud &rhs);
    // Positions and deleted flags only; the name, box and links stay.
    PointCloud &assign(const PointCloud &rhs);
    // Appends rhs's points; properties only this cloud has take their defaults there.
    PointCloud &join(const PointCloud &rhs);

    Vertex add_vertex(const Vec<3, float> &p);
    // Flags the point; it stays in every array until collect_garbage().
    void delete_vertex(Vertex v);
    // Moves live points from the end into the places of deleted ones (the order is not kept).
    void collect_garbage();
    // Keeps only "v:point" and "v:deleted" (empty) and drops every model property.
    void clear();
    // Every vertex property takes length n (new entries default).
    void resize(unsigned int n);

    // Points including deleted ones.
    unsigned int vertices_size() const { return static_cast<unsigned int>(vprops_.size()); }
    // Points less deleted ones.
    unsigned int n_vertices() const { return vertices_size() - deleted_vertices_; }
    bool is_deleted(Vertex v) const { return vdeleted_[v]; }
    bool is_valid(Vertex v) const { return 0 <= v.idx() && static_cast<unsigned int>(v.idx()) < vertices_size(); }
    bool has_garbage() const { return garbage_; }

    VertexContainer vertices() const {
        return VertexContainer(VertexIterator(Vertex(0), this),
                               VertexIterator(Vertex(static_cast<int>(vertices_size())), this));
    }

    // The positions, deleted points included.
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

    // The model properties, the vertex properties, the model properties again; empty blocks are left out.
    void property_stats(std::ostream &output) const override;

private:
    PropertyContainer vprops_;
    PropertyContainer mprops_;
    VertexProperty<bool> vdeleted_;
    VertexProperty<Vec<3, float>> vpoint_;
    unsigned int deleted_vertices_;
    bool garbage_;
};

// "v" followed by the index.
TAV_CORE_EXPORT std::ostream &operator<<(std::ostream &os, PointCloud::Vertex v);

} // namespace tq

#endif
