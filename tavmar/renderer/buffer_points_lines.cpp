/*
 * Assembles the vertex arrays for drawing a model's points, edges, border edges and locked
 * vertices. The points and lines entry points forward to one template each, which empties the
 * output, reads the colouring method from the state and fills positions plus colours or texture
 * coordinates. A property that cannot be found switches the state to uniform colouring and runs
 * the same template again. Lines come in two layouts: unindexed segments with two positions per
 * edge, or the whole position array with index pairs. Border edges and locked vertices take no
 * state and carry no colouring.
 */
#include <tavmar/renderer/buffer_assembly.h>

#include <utility>

#include <tavmar/core/graph.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/poly_mesh.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/renderer/buffer_support.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace buffer {

namespace internal {

namespace {

// ---------------------------------------------------------------- edges

// f(edge, first end, second end) for every edge a lines upload visits, in index order.
template <class F> void for_each_edge(const Graph &graph, F &&f) {
    for (const Graph::Edge e : graph.edges())
        f(e.idx(), graph.vertex(e, 0).idx(), graph.vertex(e, 1).idx());
}

// An edge's ends are the targets of its two halfedges, the target of halfedge 0 first.
template <class F> void for_each_edge(const SurfaceMesh &mesh, F &&f) {
    for (const SurfaceMesh::Edge e : mesh.edges())
        f(e.idx(), mesh.target(mesh.edge_halfedge(e, 0)).idx(), mesh.target(mesh.edge_halfedge(e, 1)).idx());
}

template <class F> void for_each_edge(const PolyMesh &mesh, F &&f) {
    for (unsigned int i = 0; i < mesh.n_edges(); ++i) {
        const std::vector<PolyMesh::Vertex> &ends = mesh.vertices(PolyMesh::Edge(static_cast<int>(i)));
        // An edge record with fewer than two ends is passed over, so f may run fewer than
        // n_edges() times; the index i still counts it, which keeps edge properties aligned.
        if (ends.size() >= 2)
            f(static_cast<int>(i), ends[0].idx(), ends[1].idx());
    }
}

// The edges to visit: live edges of graphs and surface meshes, every edge of a polyhedral mesh.
std::size_t edges_to_visit(const Graph &graph) {
    // The count is used only to size reservations, so it may exceed the number of edges that are
    // finally emitted.
    return graph.n_edges();
}
std::size_t edges_to_visit(const SurfaceMesh &mesh) {
    return mesh.n_edges();
}
std::size_t edges_to_visit(const PolyMesh &mesh) {
    return mesh.n_edges();
}

// Edges whose ends are vertices of the model; a broken connectivity record is skipped, not followed.
template <class M, class F> void for_each_valid_edge(const M &model, F &&f) {
    const std::size_t n = model.points().size();
    // With n = 8, ends (3, 7) pass while (3, 8) and (-1, 2) are dropped. Callers index the
    // position array with these ends and do no range check of their own.
    for_each_edge(model, [&f, n](int e, int a, int b) {
        if (a >= 0 && b >= 0 && static_cast<std::size_t>(a) < n && static_cast<std::size_t>(b) < n)
            f(e, a, b);
    });
}

// Two positions per edge and, per end, attribute(edge, end vertex); no indices.
template <class M, class T, class Attribute>
void segments(const M &model, Arrays &out, Array<T> &array, const Attribute &attribute) {
    // Positions are repeated for each edge because one vertex may need a different value in each
    // edge that meets there. `array` has to be a member of `out` that was emptied beforehand,
    // since values are appended to it.
    const std::vector<Vec3f> &points = model.points();
    std::vector<Vec3f> &positions = out.positions.own();
    std::vector<T> &values = array.own();
    // This is an upper bound: with three edges of which one is skipped, there is room for 6
    // entries and 4 are written.
    positions.reserve(2 * edges_to_visit(model));
    values.reserve(2 * edges_to_visit(model));
    // Positions and values are pushed in the same callback, so entry k of one belongs to entry k
    // of the other even when edges are skipped.
    for_each_valid_edge(model, [&](int e, int a, int b) {
        positions.push_back(points[static_cast<std::size_t>(a)]);
        positions.push_back(points[static_cast<std::size_t>(b)]);
        values.push_back(attribute(e, a));
        values.push_back(attribute(e, b));
    });
}

// The whole position array with an index pair per edge.
template <class M> void indexed_edges(const M &model, Arrays &out) {
    // The indices are vertex indices, so the positions must stay complete and in vertex order.
    // Per-vertex texture coordinates then fit without reordering.
    out.positions.borrow(model.points());
    std::vector<unsigned int> &indices = out.indices.own();
    indices.reserve(2 * edges_to_visit(model));
    for_each_valid_edge(model, [&indices](int, int a, int b) {
        indices.push_back(static_cast<unsigned int>(a));
        indices.push_back(static_cast<unsigned int>(b));
    });
}

// ---------------------------------------------------------------- points

// The whole position array and the normals when the model has them.
template <class M> void whole_points(const M &model, Arrays &out) {
    out.positions.borrow(model.points());
    const auto normals = get_property(model, prop::normal);
    if (normals)
        out.normals.borrow(normals.vector());
    else
        out.normals.release();
    out.indices.keep();
}

// Declared ahead because points_of and points_fall_back call each other.
template <class M> bool points_of(M &model, State &state, Arrays &out);

// The property is missing: warn, colour uniformly from now on, and assemble that.
template <class M> bool points_fall_back(M &model, State &state, Arrays &out, const std::string &warning) {
    LOG(WARNING) << warning;
    // Location and name are kept; only the method changes. The second run of points_of then takes
    // its default case, which has no fallback, so the recursion ends there.
    state.set_coloring(State::UNIFORM_COLOR, state.property_location(), state.property_name());
    return points_of(model, state, out);
}

// Returns false only for a model without points, and then `out` is left as it came. A missing
// property still gives true, with uniform colouring.
template <class M> bool points_of(M &model, State &state, Arrays &out) {
    if (model.points().empty()) {
        LOG(WARNING) << "Model has no valid geometry";
        return false;
    }
    // Emptying first keeps arrays of a previous colouring method from lingering, and on a fallback
    // it drops whatever the failed attempt had written.
    out = Arrays();
    const std::string name = state.property_name();
    switch (state.coloring_method()) {
    case State::COLOR_PROPERTY: {
        // The name is looked up on vertices whatever location the state holds, since each point
        // can only take a vertex value.
        const auto colors = model.template get_vertex_property<Vec3f>(name);
        if (!colors)
            return points_fall_back(model, state, out,
                                    "Color property '" + name + "' not found on vertices (use uniform coloring)");
        whole_points(model, out);
        out.colors.borrow(colors.vector());
        return true;
    }
    case State::SCALAR_FIELD: {
        // Scalar values travel as texture coordinates into the colour map, not as colours.
        if (!scalar_coordinates(state, vertex_lookup(model, name), true, out.texcoords))
            return points_fall_back(model, state, out,
                                    "Scalar field '" + name +
                                        "' not found from vertex properties (use uniform coloring)");
        whole_points(model, out);
        return true;
    }
    case State::TEXTURE: {
        const auto texcoords = model.template get_vertex_property<Vec2f>(name);
        if (!texcoords)
            return points_fall_back(model, state, out,
                                    "Texcoord property '" + name + "' not found on vertices (use uniform coloring)");
        whole_points(model, out);
        out.texcoords.borrow(texcoords.vector());
        return true;
    }
    // Uniform colouring and every method not listed above need geometry alone.
    default:
        whole_points(model, out);
        return true;
    }
}

// ---------------------------------------------------------------- lines

template <class M> bool lines_of(M &model, State &state, Arrays &out);

template <class M> bool lines_fall_back(M &model, State &state, Arrays &out, const std::string &warning) {
    LOG(WARNING) << warning;
    state.set_coloring(State::UNIFORM_COLOR, state.property_location(), state.property_name());
    return lines_of(model, state, out);
}

// Colours (T = Vec3f) or texture coordinates (T = Vec2f) of a property on vertices or edges, as segments.
template <class T, class M>
bool property_lines(M &model, State &state, Arrays &out, Array<T> &target, bool on_edges, const std::string &name,
                    const char *kind) {
    // Both branches are converted to Property<T> so that the conditional has a single type.
    const auto property = on_edges ? Property<T>(model.template get_edge_property<T>(name))
                                   : Property<T>(model.template get_vertex_property<T>(name));
    // `kind` ends with the opening quote of the name, which the text after the name closes.
    if (!property)
        return lines_fall_back(model, state, out,
                               kind + name + (on_edges ? "' not found on edges" : "' not found on vertices") +
                                   " (use uniform coloring)");
    const std::vector<T> &values = property.vector();
    // For edge 7 with ends 2 and 5, an edge property yields values[7] twice, a vertex property
    // values[2] and then values[5].
    segments(model, out, target,
             [&values, on_edges](int e, int v) { return values[static_cast<std::size_t>(on_edges ? e : v)]; });
    return true;
}

template <class M> bool scalar_lines(M &model, State &state, Arrays &out, bool on_edges, const std::string &name) {
    // An edge value cannot be stored at a vertex shared by several edges, so this case uses
    // segments; vertex values use the indexed layout.
    if (on_edges) {
        const bool found = visit_scalar(edge_lookup(model, name), false, [&](const auto &values) {
            // If the range stays at [0, 0] it has no width, and scalar_coordinate then gives 0.5
            // for each edge.
            double min = 0.0;
            double max = 0.0;
            scalar_range(state, values, min, max);
            // Both ends get the same coordinate. On a range of [1, 5] an edge value of 2 gives u =
            // (2 - 1) / (5 - 1) = 0.25.
            segments(model, out, out.texcoords, [&values, min, max](int e, int) {
                return Vec2f(scalar_coordinate(values[static_cast<std::size_t>(e)], min, max), 0.5f);
            });
        });
        if (!found)
            return lines_fall_back(model, state, out,
                                   "Scalar field '" + name + "' not found from edge properties (use uniform coloring)");
        return true;
    }
    if (!scalar_coordinates(state, vertex_lookup(model, name), true, out.texcoords))
        return lines_fall_back(model, state, out,
                               "Scalar field '" + name + "' not found from vertex properties (use uniform coloring)");
    indexed_edges(model, out);
    return true;
}

template <class M> bool lines_of(M &model, State &state, Arrays &out) {
    if (model.points().empty()) {
        LOG(WARNING) << "Model has no valid geometry";
        return false;
    }
    out = Arrays();
    const State::Method method = state.coloring_method();
    // Tested before the location, so uniform colouring works with any location, including the one
    // a fallback leaves in the state.
    if (method != State::COLOR_PROPERTY && method != State::SCALAR_FIELD && method != State::TEXTURE) {
        indexed_edges(model, out);
        return true;
    }
    const std::string name = state.property_name();
    const State::Location location = state.property_location();
    // Unlike a missing property, another location does not fall back: the state keeps its
    // colouring, `out` stays empty and the caller gets false.
    if (location != State::VERTEX && location != State::EDGE) {
        LOG(WARNING) << "Should not happen" << name;
        return false;
    }
    const bool on_edges = location == State::EDGE;
    if (method == State::COLOR_PROPERTY)
        return property_lines(model, state, out, out.colors, on_edges, name, "Color property '");
    if (method == State::SCALAR_FIELD)
        return scalar_lines(model, state, out, on_edges, name);
    return property_lines(model, state, out, out.texcoords, on_edges, name, "Texcoord property '");
}

} // namespace

bool points_arrays(PointCloud &cloud, State &state, Arrays &out) {
    return points_of(cloud, state, out);
}
bool points_arrays(Graph &graph, State &state, Arrays &out) {
    return points_of(graph, state, out);
}
bool points_arrays(SurfaceMesh &mesh, State &state, Arrays &out) {
    return points_of(mesh, state, out);
}
bool points_arrays(PolyMesh &mesh, State &state, Arrays &out) {
    return points_of(mesh, state, out);
}

bool lines_arrays(Graph &graph, State &state, Arrays &out) {
    return lines_of(graph, state, out);
}
bool lines_arrays(SurfaceMesh &mesh, State &state, Arrays &out) {
    return lines_of(mesh, state, out);
}
bool lines_arrays(PolyMesh &mesh, State &state, Arrays &out) {
    return lines_of(mesh, state, out);
}

bool border_arrays(SurfaceMesh &mesh, Arrays &out) {
    if (mesh.points().empty()) {
        LOG(WARNING) << "Model has no valid geometry";
        return false;
    }
    out = Arrays();
    const std::vector<Vec3f> &points = mesh.points();
    std::vector<Vec3f> &positions = out.positions.own();
    // Sized for every edge being a border edge. A closed mesh writes none and still returns true
    // with no positions.
    positions.reserve(2 * static_cast<std::size_t>(mesh.n_edges()));
    for (const SurfaceMesh::Edge e : mesh.edges()) {
        const SurfaceMesh::Halfedge h0 = mesh.edge_halfedge(e, 0);
        const SurfaceMesh::Halfedge h1 = mesh.edge_halfedge(e, 1);
        // One border halfedge is enough to keep the edge; only an edge with neither side on the
        // border is skipped.
        if (!mesh.is_border(h0) && !mesh.is_border(h1))
            continue;
        positions.push_back(points[static_cast<std::size_t>(mesh.target(h0).idx())]);
        positions.push_back(points[static_cast<std::size_t>(mesh.target(h1).idx())]);
    }
    return true;
}

bool locked_vertex_arrays(SurfaceMesh &mesh, Arrays &out) {
    if (mesh.points().empty()) {
        LOG(WARNING) << "Model has no valid geometry";
        return false;
    }
    const auto locked = get_property(mesh, prop::locked);
    // Without the property the result is false with no warning, and `out` is untouched because it
    // is emptied only afterwards. A property that locks no vertex gives true with no positions.
    if (!locked)
        return false;
    out = Arrays();
    const auto normals = get_property(mesh, prop::normal);
    const std::vector<Vec3f> &points = mesh.points();
    std::vector<Vec3f> &positions = out.positions.own();
    // Null when the mesh has no normals, so the loop adds either one normal per position or none
    // at all.
    std::vector<Vec3f> *locked_normals = normals ? &out.normals.own() : nullptr;
    for (const SurfaceMesh::Vertex v : mesh.vertices()) {
        if (!locked[v])
            continue;
        positions.push_back(points[static_cast<std::size_t>(v.idx())]);
        if (locked_normals != nullptr)
            locked_normals->push_back(normals[v]);
    }
    out.indices.keep();
    return true;
}

} // namespace internal

} // namespace buffer

} // namespace tq
