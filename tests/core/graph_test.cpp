/*
 * Tests the graph container: its standard properties, edge lookup and valences, repeated edges and
 * loops, the deletion calls, and what copying, assigning and clearing keep. Each test builds a
 * small graph by hand and compares it with counts or names worked out independently. Where a
 * warning is part of the behaviour, a LogRecords object declared before the calls collects it.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/graph.h>

#include <tests/common/log_records.h>

namespace {

using tq::Graph;
using tq::Vec3f;
using Names = std::vector<std::string>;

// The name lists are compared in order, so this also fixes the sequence in which the standard
// properties are registered; property_stats() must print the same sequence.
TEST(Graph, NewGraphHasStandardProperties) {
    Graph g;
    EXPECT_EQ(g.name(), "unknown");
    EXPECT_EQ(g.n_vertices(), 0u);
    EXPECT_EQ(g.n_edges(), 0u);
    EXPECT_EQ(g.vertex_properties(), (Names{"v:connectivity", "v:point", "v:deleted"}));
    EXPECT_EQ(g.edge_properties(), (Names{"e:connectivity", "e:deleted"}));
    EXPECT_TRUE(g.model_properties().empty());
    std::ostringstream out;
    g.property_stats(out);
    EXPECT_EQ(out.str(), "vertex properties:\n\tv:connectivity\n\tv:point\n\tv:deleted\n"
                         "edge properties:\n\te:connectivity\n\te:deleted\n");
}

// The oracle is a plain counter per vertex, raised once for each end of an edge. Vertex 0 ends at
// 4, and vertex 5 at 3: two from its loop and one from the edge to vertex 0.
TEST(Graph, EdgesAndValencesMatchAnAdjacencyOracle) {
    Graph g;
    const int n = 6;
    for (int i = 0; i < n; ++i)
        g.add_vertex(Vec3f(static_cast<float>(i), 0, 0));
    const std::vector<std::pair<int, int>> pairs = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {5, 5}, {0, 5}, {4, 0}};
    std::vector<unsigned> valence(n, 0);
    for (const auto &p : pairs) {
        const Graph::Edge e = g.add_edge(Graph::Vertex(p.first), Graph::Vertex(p.second));
        // The ends keep the order of the arguments: the pair {2, 0} gives vertex 2 at position 0,
        // although its index is the larger.
        EXPECT_EQ(g.vertex(e, 0).idx(), p.first);
        EXPECT_EQ(g.vertex(e, 1).idx(), p.second);
        ++valence[p.first];
        ++valence[p.second];
    }
    EXPECT_EQ(g.n_edges(), pairs.size());
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(g.valence(Graph::Vertex(i)), valence[i]) << "vertex " << i;
    // Every edge is in both incident lists; find_edge works in both directions.
    for (const Graph::Edge e : g.edges()) {
        const Graph::Vertex a = g.vertex(e, 0), b = g.vertex(e, 1);
        EXPECT_EQ(g.find_edge(a, b), e);
        EXPECT_EQ(g.find_edge(b, a), e);
        // A loop has both ends at the same vertex, so it must turn up twice in that vertex's
        // incident list; this keeps the list in step with valence().
        int in_a = 0;
        for (const Graph::Edge x : g.edges(a))
            in_a += x == e;
        EXPECT_EQ(in_a, a == b ? 2 : 1);
    }
    EXPECT_FALSE(g.find_edge(Graph::Vertex(1), Graph::Vertex(4)).is_valid());
    // find_edge(a, a) gives a's loop, not another edge of a.
    EXPECT_FALSE(g.find_edge(Graph::Vertex(0), Graph::Vertex(0)).is_valid());
    // The pair {5, 5} is the fifth one added, so its index is 4. The edge {0, 5} also touches
    // vertex 5 and must not be returned.
    EXPECT_EQ(g.find_edge(Graph::Vertex(5), Graph::Vertex(5)).idx(), 4);
    std::vector<int> visited;
    for (const Graph::Vertex v : g.vertices())
        visited.push_back(v.idx());
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// Adding an existing edge returns the old handle and logs a warning instead of storing a second
// edge, and loops follow the same rule.
TEST(Graph, DuplicateEdgeAndSelfLoops) {
    tav_test::LogRecords log;
    Graph g;
    const Graph::Vertex a = g.add_vertex(Vec3f(0, 0, 0));
    const Graph::Vertex b = g.add_vertex(Vec3f(3, 4, 0));
    const Graph::Vertex c = g.add_vertex(Vec3f(1, 1, 1));
    const Graph::Edge ab = g.add_edge(a, b);
    EXPECT_EQ(g.add_edge(a, b), ab);
    EXPECT_EQ(g.add_edge(b, a), ab);
    EXPECT_EQ(g.n_edges(), 1u);
    ASSERT_EQ(log.warnings().size(), 2u);
    // The message names the vertices in the order of the call, not in the order stored with the
    // edge.
    EXPECT_EQ(log.warnings()[0], "Edge already exists [v0, v1]");
    EXPECT_EQ(log.warnings()[1], "Edge already exists [v1, v0]");
    // The ends differ by (3, 4, 0), so the length is sqrt(9 + 16) = 5.
    EXPECT_FLOAT_EQ(g.edge_length(ab), 5.0f);

    EXPECT_EQ(g.valence(c), 0u);
    const Graph::Edge loop = g.add_edge(c, c);
    EXPECT_EQ(g.valence(c), 2u);
    EXPECT_EQ(g.vertex(loop, 0), c);
    EXPECT_EQ(g.vertex(loop, 1), c);
    EXPECT_EQ(g.add_edge(c, c), loop) << "the existing loop comes back with a warning";
    EXPECT_EQ(log.warnings().size(), 3u);
    // A loop at a vertex that has other edges is a new edge, not one of those.
    const Graph::Edge a_loop = g.add_edge(a, a);
    EXPECT_NE(a_loop, ab);
    EXPECT_EQ(g.vertex(a_loop, 0), a);
    EXPECT_EQ(g.vertex(a_loop, 1), a);
    EXPECT_EQ(g.find_edge(a, a), a_loop);
    EXPECT_EQ(g.find_edge(b, b), Graph::Edge());
    // Still three: neither the new loop at a nor the failed lookup at b logs anything. The three
    // edges are ab and the loops at c and a.
    EXPECT_EQ(log.warnings().size(), 3u);
    EXPECT_EQ(g.n_edges(), 3u);
}

// Each of the three calls logs one warning and leaves the graph as it was, so the counts and the
// deleted flag must not move.
TEST(Graph, DeletionIsNotImplemented) {
    tav_test::LogRecords log;
    Graph g;
    const Graph::Vertex a = g.add_vertex(Vec3f(0, 0, 0));
    const Graph::Vertex b = g.add_vertex(Vec3f(1, 0, 0));
    const Graph::Edge e = g.add_edge(a, b);
    g.delete_vertex(a);
    g.delete_edge(e);
    g.collect_garbage();
    EXPECT_EQ(log.warnings(), (Names{"Not implemented.", "Not implemented.", "Not implemented."}));
    EXPECT_EQ(g.n_vertices(), 2u);
    EXPECT_EQ(g.n_edges(), 1u);
    EXPECT_FALSE(g.is_deleted(a));
}

// Copy construction and operator= take over the added properties too, while assign() takes the
// vertices, edges and points but only the standard properties.
TEST(Graph, ClearAssignAndCopy) {
    Graph source;
    const Graph::Vertex a = source.add_vertex(Vec3f(0, 0, 0));
    const Graph::Vertex b = source.add_vertex(Vec3f(1, 0, 0));
    source.add_vertex(Vec3f(2, 0, 0));
    source.add_edge(a, b);
    source.add_vertex_property<Vec3f>("v:color");
    source.add_model_property<tq::Vec3d>("translation");

    Graph copy;
    copy = source;
    EXPECT_EQ(copy.vertex_properties(), source.vertex_properties());
    EXPECT_EQ(copy.model_properties(), (Names{"translation"}));
    EXPECT_EQ(copy.points().size(), 3u);
    const Graph::Edge e2 = copy.add_edge(b, Graph::Vertex(2)); // the copy's own connectivity handles are bound
    EXPECT_EQ(copy.valence(b), 2u);
    // If the copy still worked on the source's connectivity, the new edge would raise this valence
    // to 2 as well.
    EXPECT_EQ(source.valence(b), 1u);
    // The copied edge has index 0, so the copy numbers on from there.
    EXPECT_EQ(e2.idx(), 1);

    Graph constructed(source);
    constructed.add_edge(a, Graph::Vertex(2));
    EXPECT_EQ(constructed.valence(a), 2u);
    EXPECT_EQ(source.valence(a), 1u);

    Graph assigned;
    assigned.assign(source);
    EXPECT_EQ(assigned.vertex_properties(), (Names{"v:connectivity", "v:point", "v:deleted"}));
    EXPECT_TRUE(assigned.model_properties().empty());
    EXPECT_EQ(assigned.n_vertices(), 3u);
    EXPECT_EQ(assigned.n_edges(), 1u);
    // Asked in the reverse of the order in which the edge was added, so the connectivity must have
    // come over for both ends.
    EXPECT_EQ(assigned.find_edge(b, a).idx(), 0);
    EXPECT_EQ(assigned.points()[2], Vec3f(2, 0, 0));

    // clear() must lead back to the state of a new graph: no elements, no added properties, and
    // the standard ones still registered.
    source.clear();
    EXPECT_EQ(source.n_vertices(), 0u);
    EXPECT_EQ(source.n_edges(), 0u);
    EXPECT_EQ(source.vertex_properties(), (Names{"v:connectivity", "v:point", "v:deleted"}));
    EXPECT_EQ(source.edge_properties(), (Names{"e:connectivity", "e:deleted"}));
    EXPECT_TRUE(source.model_properties().empty());
    EXPECT_TRUE(source.add_model_property<int>("m"));
    // A model property holds a single value for the whole graph, so one added after clear() must
    // have exactly one element.
    EXPECT_EQ(source.get_model_property<int>("m").vector().size(), 1u);
    // Using a vertex again shows that the connectivity property is still usable after clear(), not
    // just listed by name.
    const Graph::Vertex v = source.add_vertex(Vec3f(0, 0, 0));
    EXPECT_EQ(source.valence(v), 0u);
}

} // namespace
