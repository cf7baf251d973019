/*
 * Converts between PLY elements and a Graph. load_ply() reads all elements, takes positions and
 * edge endpoints out of them, translates the positions, and then builds the graph in a fixed
 * order: vertices, edges, properties. save_ply() goes the other way, collecting properties by type
 * into a vertex and an edge element. VertexSide and EdgeSide let the same templates serve both
 * kinds of property, and the prefix they carry is added on loading and stripped on saving.
 */
#include <tavmar/fileio/graph_io_ply.h>

#include <algorithm>
#include <new>

#include <tavmar/core/graph.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/fileio/translation.h>
#include <tavmar/fileio/translator.h>
#include <tavmar/util/logging.h>

namespace tq {
namespace io {

namespace {

// Vertex or edge side of a graph, for the property movers.
struct VertexSide {
    static constexpr const char *prefix = "v:";
    static constexpr const char *size_error = "vertex property size (";
    static constexpr const char *count_error = ") does not match number of vertices (";
    static unsigned int count(const Graph *graph) { return graph->n_vertices(); }
    static std::vector<std::string> names(const Graph *graph) { return graph->vertex_properties(); }
    template <typename T> static Property<T> get(const Graph *graph, const std::string &name) {
        return graph->get_vertex_property<T>(name);
    }
    template <typename T> static Property<T> add(Graph *graph, const std::string &name) {
        // The default value is short-lived: move_properties() overwrites the whole new property.
        return graph->add_vertex_property<T>(name, T());
    }
};

// Has to offer the same members as VertexSide, since move_properties() and collect() are written
// against either.
struct EdgeSide {
    static constexpr const char *prefix = "e:";
    static constexpr const char *size_error = "edge property size (";
    static constexpr const char *count_error = ") does not match number of edges (";
    static unsigned int count(const Graph *graph) { return graph->n_edges(); }
    static std::vector<std::string> names(const Graph *graph) { return graph->edge_properties(); }
    template <typename T> static Property<T> get(const Graph *graph, const std::string &name) {
        return graph->get_edge_property<T>(name);
    }
    template <typename T> static Property<T> add(Graph *graph, const std::string &name) {
        return graph->add_edge_property<T>(name, T());
    }
};

// Copies each property into the graph, creating it or overwriting one of the same name and type. A
// property that does not fit is logged and skipped, and the others still go in.
template <typename Side, typename T>
void move_properties(Graph *graph, const std::vector<GenericProperty<T>> &properties) {
    const unsigned int count = Side::count(graph);
    for (const GenericProperty<T> &property : properties) {
        // The whole value list is replaced below, so it must have one value per element. This also
        // drops the edge properties when add_edges() skipped an entry: 10 values for 9 edges could
        // no longer be matched up.
        if (property.size() != count) {
            LOG(ERROR) << Side::size_error << property.size() << Side::count_error << count << ")";
            continue;
        }
        // On the vertex side "quality" becomes "v:quality", while a name that already has the
        // prefix is kept.
        const std::string name =
            property.name.find(Side::prefix) == std::string::npos ? Side::prefix + property.name : property.name;
        Property<T> target = Side::template get<T>(graph, name);
        if (!target) {
            // An empty handle can mean a missing name or a name in use with another type; the list
            // of names tells which, and only a missing one is added.
            const std::vector<std::string> names = Side::names(graph);
            if (std::find(names.begin(), names.end(), name) != names.end()) {
                LOG(ERROR) << "property '" << name << "' exists with another type (ignored)";
                continue;
            }
            target = Side::template add<T>(graph, name);
        }
        target.vector() = property;
    }
}

// Appends the properties that hold values of type T. Callers run it once per type, and names of
// another type are passed over because their handle is empty.
template <typename Side, typename T> void collect(const Graph *graph, std::vector<GenericProperty<T>> &properties) {
    for (const std::string &name : Side::names(graph)) {
        const Property<T> property = Side::template get<T>(graph, name);
        if (!property)
            continue;
        // "e:weight" goes out as "weight". The fixed 2 relies on both prefixes being two
        // characters long.
        const std::string plain = name.compare(0, 2, Side::prefix) == 0 ? name.substr(2) : name;
        properties.emplace_back(plain, property.vector());
    }
}

// Runs after the positions and endpoints have been extracted, so these are not added a second time
// as plain properties.
template <typename Side> void add_element_properties(Graph *graph, const Element &element) {
    move_properties<Side>(graph, element.vec3_properties);
    move_properties<Side>(graph, element.vec2_properties);
    move_properties<Side>(graph, element.float_properties);
    move_properties<Side>(graph, element.int_properties);
    move_properties<Side>(graph, element.int_list_properties);
    move_properties<Side>(graph, element.float_list_properties);
}

// The endpoint pairs of an edge element, taken out of its properties; false when it has none.
bool extract_endpoints(Element &edge, GenericProperty<std::vector<int>> &endpoints) {
    // Tries the list form under either name first, then falls back on two separate integer
    // properties.
    if (internal::extract_named_property(edge.int_list_properties, endpoints, "vertex_indices") ||
        internal::extract_named_property(edge.int_list_properties, endpoints, "vertex_index"))
        return true;
    GenericProperty<int> first, second;
    if (!internal::extract_named_property(edge.int_properties, first, "vertex1") ||
        !internal::extract_named_property(edge.int_properties, second, "vertex2"))
        return false;
    // The shorter length keeps the indexing within both lists. With vertex1 holding 0, 1 and
    // vertex2 holding 1, 2, the pairs are (0, 1) and (1, 2).
    endpoints.resize(std::min(first.size(), second.size()));
    for (std::size_t i = 0; i < endpoints.size(); ++i)
        endpoints[i] = {first[i], second[i]};
    return true;
}

// Adds the translated vertices and records the offset as "translation".
void add_vertices(Graph *graph, const std::vector<Vec3f> &points, internal::Reference taken, const Vec3d &offset) {
    for (const Vec3f &p : points)
        graph->add_vertex(p);
    if (taken != internal::Reference::taken)
        return;
    // save_ply() reads this offset back to write absolute positions.
    set_translation(*graph, offset);
    LOG(INFO) << (Translator::instance()->mode == Translator::FIRST_VERTEX
                      ? "model translated w.r.t. the first vertex ("
                      : "model translated w.r.t. last known reference point (")
              << offset << "), stored as ModelProperty<Vec3d>(\"translation\")";
}

// Adds the edges whose entries are two vertex indices below the vertex count; one error per kind.
void add_edges(Graph *graph, const std::vector<std::vector<int>> &endpoints) {
    // The vertices must be in the graph already, as their number bounds the indices: with 3
    // vertices, 0 to 2 are accepted.
    const int vertex_count = static_cast<int>(graph->n_vertices());
    std::size_t wrong_size = 0, out_of_range = 0;
    for (const std::vector<int> &entry : endpoints) {
        // Bad entries are counted and reported once after the loop, so a damaged file does not
        // flood the log.
        if (entry.size() != 2) {
            ++wrong_size;
            continue;
        }
        if (entry[0] < 0 || entry[0] >= vertex_count || entry[1] < 0 || entry[1] >= vertex_count) {
            ++out_of_range;
            continue;
        }
        graph->add_edge(Graph::Vertex(entry[0]), Graph::Vertex(entry[1]));
    }
    if (wrong_size > 0)
        LOG(ERROR) << "The size of edge property 'vertex_indices' is not 2 (" << wrong_size << " edges skipped)";
    if (out_of_range > 0)
        LOG(ERROR) << "edge vertex index out of range [0, " << vertex_count << ") (" << out_of_range
                   << " edges skipped)";
}

void keep_element(Graph *graph, const Element &element) {
    const std::string name = "element-" + element.name;
    // The handle comes back empty when the name is taken, which is how a repeated element is
    // noticed. A second "vertex" element is stored as "element-vertex".
    auto property = graph->add_model_property<Element>(name, Element());
    if (!property) {
        LOG(WARNING) << "element '" << element.name << "' appears more than once; the later one is ignored";
        return;
    }
    property.vector().push_back(element);
    LOG(WARNING) << "unknown element '" << element.name
                 << "' with the following properties has been stored as a model property '" << name << "'"
                 << element.property_statistics();
}

} // namespace

namespace internal {

template <typename T> void add_vertex_properties(Graph *graph, const std::vector<GenericProperty<T>> &properties) {
    move_properties<VertexSide>(graph, properties);
}

template <typename T> void add_edge_properties(Graph *graph, const std::vector<GenericProperty<T>> &properties) {
    move_properties<EdgeSide>(graph, properties);
}

template <typename T> void collect_edge_properties(const Graph *graph, std::vector<GenericProperty<T>> &properties) {
    collect<EdgeSide>(graph, properties);
}

// The templates are defined in this source file, so code that sees only their declarations can
// link just to the types instantiated here. They match the property lists of Element that
// add_element_properties() goes through.
#define TAV_GRAPH_PROPERTY_INSTANCES(T)                                                                                \
    template TAV_FILEIO_EXPORT void add_vertex_properties<T>(Graph *, const std::vector<GenericProperty<T>> &);        \
    template TAV_FILEIO_EXPORT void add_edge_properties<T>(Graph *, const std::vector<GenericProperty<T>> &);          \
    template TAV_FILEIO_EXPORT void collect_edge_properties<T>(const Graph *, std::vector<GenericProperty<T>> &);
TAV_GRAPH_PROPERTY_INSTANCES(int)
TAV_GRAPH_PROPERTY_INSTANCES(float)
TAV_GRAPH_PROPERTY_INSTANCES(Vec2f)
TAV_GRAPH_PROPERTY_INSTANCES(Vec3f)
TAV_GRAPH_PROPERTY_INSTANCES(std::vector<int>)
TAV_GRAPH_PROPERTY_INSTANCES(std::vector<float>)
#undef TAV_GRAPH_PROPERTY_INSTANCES

} // namespace internal

// The graph stays untouched until the positions have been translated, so a failure before that
// leaves it as it was. Running out of memory later can leave it partly filled.
bool load_ply(const std::string &file_name, Graph *graph) {
    if (!graph) {
        LOG(ERROR) << "null graph pointer";
        return false;
    }
    std::vector<Element> elements;
    std::vector<std::vector<Vec3d>> exact;
    if (!PlyReader().read(file_name, elements, nullptr, exact))
        return false;

    // The first "vertex" and "edge" elements make the graph; later ones of the same name are kept whole.
    Element *vertex = nullptr, *edge = nullptr;
    GenericProperty<Vec3f> points;
    GenericProperty<std::vector<int>> endpoints;
    std::vector<Vec3d> exact_points;
    // Pointers to the chosen elements are kept for the second loop, so elements must not grow or
    // shrink from here on.
    for (Element &element : elements) {
        if (element.name == "vertex" && !vertex) {
            vertex = &element;
            // exact runs parallel to elements, so the element's position in the vector selects its
            // double-precision points.
            exact_points.swap(exact[static_cast<std::size_t>(&element - elements.data())]);
            // Taking the points out of the element also keeps them from being added again as a
            // property.
            if (!internal::extract_named_property(element.vec3_properties, points, "point")) {
                LOG(ERROR) << "vertex coordinates (x, y, z properties) do not exist";
                return false;
            }
        } else if (element.name == "edge" && !edge) {
            edge = &element;
            if (!extract_endpoints(element, endpoints)) {
                LOG(ERROR) << "edge properties might not be parsed correctly because both 'vertex_indices' and "
                              "'vertex_index' not defined on edges";
                return false;
            }
        }
    }

    internal::Reference taken = internal::Reference::none;
    Vec3d offset;
    if (!internal::translate_vertices("load_ply", file_name, points, exact_points, taken, offset))
        return false;
    // The sizes come from the file, so a failed allocation is reported as a failed load instead of
    // reaching the caller as an exception.
    try {
        graph->reserve(static_cast<unsigned int>(points.size()), static_cast<unsigned int>(endpoints.size()));
        add_vertices(graph, points, taken, offset);
        add_edges(graph, endpoints);
        // Comes after the vertices and edges, because property sizes are checked against their
        // final counts.
        for (Element &element : elements) {
            if (&element == vertex)
                add_element_properties<VertexSide>(graph, element);
            else if (&element == edge)
                add_element_properties<EdgeSide>(graph, element);
            else if (element.name == "face")
                LOG(ERROR) << "The Graph has face information (ignored). Is it a mesh?";
            else
                keep_element(graph, element);
        }
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "load_ply: " << file_name << ": not enough memory";
        return false;
    }
    return graph->n_vertices() > 0;
}

// Builds one element for vertices and one for edges and hands both to write_ply(). An empty graph
// is refused, just as load_ply() reports a graph without vertices as a failure.
bool save_ply(const std::string &file_name, const Graph *graph, bool binary) {
    if (!graph || graph->n_vertices() == 0) {
        LOG(ERROR) << "empty graph data";
        return false;
    }

    Element vertex("vertex", graph->vertices_size());
    internal::collect_vertex_properties(graph, vertex.vec3_properties);
    internal::collect_vertex_properties(graph, vertex.vec2_properties);
    internal::collect_vertex_properties(graph, vertex.float_properties);
    internal::collect_vertex_properties(graph, vertex.int_properties);
    internal::collect_vertex_properties(graph, vertex.int_list_properties);
    internal::collect_vertex_properties(graph, vertex.float_list_properties);

    // With a translation the positions go out absolute, in double.
    Vec3d offset;
    // One entry per element, in the order in which they are passed to write_ply(): index 0 is the
    // vertices. The entry holds a pointer to offset, which must therefore live until the write is
    // done.
    std::vector<internal::LeadingLists> extras(2);
    if (translation_of(*graph, offset))
        extras[0].point_offset = &offset;

    Element edge("edge", graph->edges_size());
    // This is the first name extract_endpoints() looks for, so a saved graph gets its edges back
    // on loading.
    GenericProperty<std::vector<int>> endpoints("vertex_indices");
    endpoints.reserve(graph->edges_size());
    for (unsigned int i = 0; i < graph->edges_size(); ++i) {
        const Graph::Edge e(static_cast<int>(i));
        endpoints.push_back({graph->vertex(e, 0).idx(), graph->vertex(e, 1).idx()});
    }
    edge.int_list_properties.push_back(std::move(endpoints));
    internal::collect_edge_properties(graph, edge.vec3_properties);
    internal::collect_edge_properties(graph, edge.vec2_properties);
    internal::collect_edge_properties(graph, edge.float_properties);
    internal::collect_edge_properties(graph, edge.int_properties);
    internal::collect_edge_properties(graph, edge.int_list_properties);
    internal::collect_edge_properties(graph, edge.float_list_properties);

    // "ascii" in the file name, path included, overrides the binary argument: "roads_ascii.ply" is
    // written as text. GraphIO passes true, so through it the name is what selects ASCII.
    const bool write_binary = binary && file_name.find("ascii") == std::string::npos;
    if (!write_binary)
        LOG(WARNING) << "you're writing an ASCII ply file. Use binary format for better performance";
    return internal::write_ply(file_name, {vertex, edge}, extras, "", write_binary);
}

} // namespace io
} // namespace tq
