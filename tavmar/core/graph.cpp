/*
 * Stores a graph in three property containers, for vertices, edges and the model, with handles
 * that are plain slot indexes. Adjacency is kept twice, as the two ends of each edge and as the
 * incident edges of each vertex; add_edge writes both sides together and find_edge reads both. The
 * member handles give direct access to the standard arrays, so the copying functions set them up
 * again after replacing the containers' contents.
 */
#include <tavmar/core/graph.h>

#include <ostream>

#include <tavmar/core/standard_properties.h>
#include <tavmar/util/logging.h>

namespace tq {

Graph::Graph() : Model("unknown"), deleted_vertices_(0), deleted_edges_(0), garbage_(false) {
    add_standard_properties();
    mprops_.push_back();
}

// Delegates first so that the standard properties exist, then copies the name separately because
// the assignment leaves it alone.
Graph::Graph(const Graph &rhs) : Graph() {
    set_name(rhs.name());
    *this = rhs;
}

Graph::~Graph() {
    mprops_.clear();
    eprops_.clear();
    vprops_.clear();
}

// Runs on containers that hold no properties yet, so the standard arrays come first: three per
// vertex and two per edge. clear() depends on this order and on these counts.
void Graph::add_standard_properties() {
    vconn_ = add_vertex_property<VertexConnectivity>("v:connectivity");
    econn_ = add_edge_property<EdgeConnectivity>("e:connectivity");
    vpoint_ = tq::add_property(*this, prop::point, Vec<3, float>(0.0f, 0.0f, 0.0f));
    vdeleted_ = tq::add_property(*this, prop::deleted, false);
    edeleted_ = add_edge_property<bool>("e:deleted", false);
}

Graph &Graph::operator=(const Graph &rhs) {
    if (this == &rhs)
        return *this;
    vprops_ = rhs.vprops_;
    eprops_ = rhs.eprops_;
    mprops_ = rhs.mprops_;
    // The handles are looked up again by name because the containers have just been given other
    // contents; a name that is absent is added with the default.
    vconn_ = vertex_property<VertexConnectivity>("v:connectivity");
    econn_ = edge_property<EdgeConnectivity>("e:connectivity");
    vdeleted_ = tq::property(*this, prop::deleted, false);
    edeleted_ = edge_property<bool>("e:deleted", false);
    vpoint_ = tq::property(*this, prop::point, Vec<3, float>(0.0f, 0.0f, 0.0f));
    deleted_vertices_ = rhs.deleted_vertices_;
    deleted_edges_ = rhs.deleted_edges_;
    garbage_ = rhs.garbage_;
    return *this;
}

Graph &Graph::assign(const Graph &rhs) {
    if (this == &rhs)
        return *this;
    vprops_.clear();
    eprops_.clear();
    mprops_.clear();
    add_standard_properties();
    vconn_.array() = rhs.vconn_.array();
    econn_.array() = rhs.econn_.array();
    vpoint_.array() = rhs.vpoint_.array();
    vdeleted_.array() = rhs.vdeleted_.array();
    edeleted_.array() = rhs.edeleted_.array();
    vprops_.resize(rhs.vertices_size());
    eprops_.resize(rhs.edges_size());
    mprops_.resize(1);
    deleted_vertices_ = rhs.deleted_vertices_;
    deleted_edges_ = rhs.deleted_edges_;
    garbage_ = rhs.garbage_;
    return *this;
}

Graph::Vertex Graph::add_vertex(const Vec<3, float> &p) {
    vprops_.push_back();
    const Vertex v(static_cast<int>(vertices_size() - 1));
    vpoint_[v] = p;
    return v;
}

// Both ends must be valid handles, as they index the connectivity array directly. With a == b the
// new edge enters the same list twice, so one loop gives that vertex a valence of 2.
Graph::Edge Graph::add_edge(const Vertex &a, const Vertex &b) {
    const Edge existing = find_edge(a, b);
    if (existing.is_valid()) {
        LOG(WARNING) << "Edge already exists [" << a << ", " << b << "]";
        return existing;
    }
    eprops_.push_back();
    const Edge e(static_cast<int>(edges_size() - 1));
    econn_[e].vertex_[0] = a;
    econn_[e].vertex_[1] = b;
    vconn_[a].edges_.push_back(e);
    vconn_[b].edges_.push_back(e);
    return e;
}

Graph::Edge Graph::find_edge(Vertex a, Vertex b) const {
    // Scanning a's list is enough, since add_edge enters an edge at both of its ends.
    for (const Edge e : vconn_[a].edges_) {
        const EdgeConnectivity &c = econn_[e];
        if ((c.vertex_[0] == a && c.vertex_[1] == b) || (c.vertex_[0] == b && c.vertex_[1] == a))
            return e;
    }
    return Edge();
}

float Graph::edge_length(Edge e) const {
    const EdgeConnectivity &c = econn_[e];
    return (vpoint_[c.vertex_[1]] - vpoint_[c.vertex_[0]]).length();
}

void Graph::delete_vertex(Vertex) {
    LOG(WARNING) << "Not implemented.";
}

void Graph::delete_edge(Edge) {
    LOG(WARNING) << "Not implemented.";
}

void Graph::collect_garbage() {
    LOG(WARNING) << "Not implemented.";
}

void Graph::clear() {
    vprops_.resize(0);
    eprops_.resize(0);
    mprops_.resize(0);
    vprops_.shrink_to_fit();
    eprops_.shrink_to_fit();
    mprops_.shrink_to_fit();
    deleted_vertices_ = 0;
    deleted_edges_ = 0;
    garbage_ = false;
    // These counts match the arrays made by add_standard_properties; a standard property added
    // there needs its number raised here.
    vprops_.resize_property_array(3);
    eprops_.resize_property_array(2);
    mprops_.clear();
    // Restores the single model element, which model properties added later index at 0.
    mprops_.resize(1);
}

void Graph::reserve(unsigned int n_vertices, unsigned int n_edges) {
    vprops_.reserve(n_vertices);
    eprops_.reserve(n_edges);
    mprops_.reserve(1);
}

void Graph::property_stats(std::ostream &output) const {
    const std::vector<std::string> model_names = model_properties();
    write_property_names(output, "model properties:", model_names);
    write_property_names(output, "vertex properties:", vertex_properties());
    write_property_names(output, "edge properties:", edge_properties());
    write_property_names(output, "model properties:", model_names);
}

std::ostream &operator<<(std::ostream &os, Graph::Vertex v) {
    return os << 'v' << v.idx();
}

std::ostream &operator<<(std::ostream &os, Graph::Edge e) {
    return os << 'e' << e.idx();
}

} // namespace tq
