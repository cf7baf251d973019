/*
 * Keeps a point set as parallel property arrays in vprops_, with vpoint_ and vdeleted_ as handles
 * into two of them, so whatever replaces the arrays has to bind both handles afresh. Deleting only
 * sets a flag and raises a counter; collect_garbage() later compacts the arrays together, after
 * which an index held from before may name another point or none.
 */
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>

#include <ostream>

namespace tq {

PointCloud::PointCloud() : Model("unknown"), deleted_vertices_(0), garbage_(false) {
    vpoint_ = tq::add_property(*this, prop::point, Vec<3, float>(0.0f, 0.0f, 0.0f));
    vdeleted_ = tq::add_property(*this, prop::deleted, false);
    mprops_.push_back();
}

PointCloud::PointCloud(const PointCloud &rhs) : PointCloud() {
    set_name(rhs.name());
    *this = rhs;
}

PointCloud::~PointCloud() {
    vprops_.clear();
    mprops_.clear();
}

PointCloud &PointCloud::operator=(const PointCloud &rhs) {
    if (this == &rhs)
        return *this;
    vprops_ = rhs.vprops_;
    mprops_ = rhs.mprops_;
    // The handles are looked up again in the copied containers, since those bound earlier need not
    // refer to the new arrays.
    vdeleted_ = tq::property(*this, prop::deleted, false);
    vpoint_ = tq::property(*this, prop::point, Vec<3, float>(0.0f, 0.0f, 0.0f));
    deleted_vertices_ = rhs.deleted_vertices_;
    garbage_ = rhs.garbage_;
    return *this;
}

PointCloud &PointCloud::assign(const PointCloud &rhs) {
    if (this == &rhs)
        return *this;
    vprops_.clear();
    mprops_.clear();
    // The cleared containers have lost the standard properties too. They return in the
    // constructor's order, and must stay the first two because clear() keeps arrays by position.
    vpoint_ = tq::add_property(*this, prop::point, Vec<3, float>(0.0f, 0.0f, 0.0f));
    vdeleted_ = tq::add_property(*this, prop::deleted, false);
    vpoint_.array() = rhs.vpoint_.array();
    vdeleted_.array() = rhs.vdeleted_.array();
    vprops_.resize(rhs.vertices_size());
    mprops_.resize(1);
    deleted_vertices_ = rhs.deleted_vertices_;
    garbage_ = rhs.garbage_;
    return *this;
}

PointCloud &PointCloud::join(const PointCloud &rhs) {
    if (this == &rhs) {
        // Joining a cloud to itself would grow the arrays being read, so a copy is joined instead.
        PointCloud copy;
        copy = rhs;
        return join(copy);
    }
    vprops_.resize(static_cast<std::size_t>(vertices_size()) + rhs.vertices_size());
    vprops_.transfer(rhs.vprops_);
    garbage_ = garbage_ || rhs.garbage_;
    deleted_vertices_ += rhs.deleted_vertices_;
    return *this;
}

PointCloud::Vertex PointCloud::add_vertex(const Vec<3, float> &p) {
    vprops_.push_back();
    const Vertex v(static_cast<int>(vertices_size() - 1));
    vpoint_[v] = p;
    return v;
}

void PointCloud::delete_vertex(Vertex v) {
    // A second deletion must not count again, since n_vertices() subtracts the counter.
    if (vdeleted_[v])
        return;
    vdeleted_[v] = true;
    ++deleted_vertices_;
    garbage_ = true;
}

void PointCloud::collect_garbage() {
    const std::size_t n = vertices_size();
    std::size_t new_size = 0;
    if (n > 0) {
        const std::vector<bool> &deleted = vdeleted_.vector();
        std::size_t i0 = 0;
        std::size_t i1 = n - 1;
        // i0 seeks a deleted point from the front, i1 a live one from the back. With 5 points, 1
        // and 3 deleted, 4 is swapped into 1, both indices meet at 3 and the new size is 3. The
        // swap carries the flags along, which lets the scans move on.
        while (true) {
            while (!deleted[i0] && i0 < i1)
                ++i0;
            while (deleted[i1] && i0 < i1)
                --i1;
            if (i0 >= i1)
                break;
            vprops_.swap(i0, i1);
        }
        new_size = deleted[i0] ? i0 : i0 + 1;
    }
    vprops_.resize(new_size);
    vprops_.shrink_to_fit();
    deleted_vertices_ = 0;
    garbage_ = false;
}

void PointCloud::clear() {
    vprops_.resize(0);
    vprops_.shrink_to_fit();
    deleted_vertices_ = 0;
    garbage_ = false;
    vprops_.resize_property_array(2);
    mprops_.clear();
    mprops_.resize(1);
}

void PointCloud::resize(unsigned int n) {
    vprops_.resize(n);
}

void PointCloud::property_stats(std::ostream &output) const {
    const std::vector<std::string> model_names = model_properties();
    write_property_names(output, "model properties:", model_names);
    write_property_names(output, "vertex properties:", vertex_properties());
    write_property_names(output, "model properties:", model_names);
}

std::ostream &operator<<(std::ostream &os, PointCloud::Vertex v) {
    return os << 'v' << v.idx();
}

} // namespace tq
