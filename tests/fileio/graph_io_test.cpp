/*
 * Checks that graphs survive being saved to PLY and loaded again, and that malformed files are
 * rejected or partly read in a defined way. Most tests write a file into a temporary directory,
 * load it back and compare points, edges, properties and captured log messages. The global
 * Translator decides whether loading shifts the positions, so tests that depend on its mode set it
 * through a ScopedTranslator before loading. Later tests feed hand-written PLY text to the reader
 * and call the PLY functions directly, below the extension dispatch of GraphIO.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/graph.h>
#include <tavmar/fileio/graph_io.h>
#include <tavmar/fileio/graph_io_ply.h>

#include "mesh_io_test_support.h"

namespace {

using tq::Graph;
using tq::GraphIO;
using tq::Translator;
using tq::Vec2f;
using tq::Vec3d;
using tq::Vec3f;
using tq::test::MeshLogCapture;
using tq::test::ScopedTranslator;
using tq::test::TempDir;

// Four vertices, three edges and one property of each storable type on each side, plus a double
// property that no PLY file holds.
std::unique_ptr<Graph> make_graph() {
    auto graph = std::make_unique<Graph>();
    // The coordinates are sums of powers of two, so floats hold them exactly and the round trip
    // can be compared with plain equality, in text as well as in binary.
    const Vec3f points[] = {{0, 0, 0}, {1.5f, -2.25f, 3}, {0.125f, 8, -1}, {4, 4, 4}};
    for (const Vec3f &p : points)
        graph->add_vertex(p);
    graph->add_edge(Graph::Vertex(0), Graph::Vertex(1));
    // This edge and the next run from a higher to a lower index, so a reader or writer that sorted
    // the endpoints would fail the comparison.
    graph->add_edge(Graph::Vertex(2), Graph::Vertex(1));
    graph->add_edge(Graph::Vertex(3), Graph::Vertex(0));

    auto label = graph->add_vertex_property<int>("v:label");
    auto height = graph->add_vertex_property<float>("v:height");
    auto normal = graph->add_vertex_property<Vec3f>("v:normal");
    auto offset = graph->add_vertex_property<Vec3f>("v:offset");
    auto texcoord = graph->add_vertex_property<Vec2f>("v:texcoord");
    auto ids = graph->add_vertex_property<std::vector<int>>("v:ids");
    auto weights = graph->add_vertex_property<std::vector<float>>("v:weights");
    graph->add_vertex_property<double>("v:precise", 1.0);
    for (std::size_t i = 0; i < 4; ++i) {
        const float f = static_cast<float>(i);
        // Gives -5, 5, 15 and 25, so a negative integer is covered too.
        label[i] = static_cast<int>(i) * 10 - 5;
        height[i] = 0.5f * f - 1;
        normal[i] = Vec3f(0, f, 1);
        offset[i] = Vec3f(f, -f, 2 * f);
        texcoord[i] = Vec2f(f / 4, 1 - f / 4);
        // Vertex i gets i copies of i: {}, {1}, {2, 2}, {3, 3, 3}. The lengths differ per vertex
        // and the first list is empty.
        ids[i] = std::vector<int>(i, static_cast<int>(i));
        // The lengths run the other way, from three entries at vertex 0 down to an empty list at
        // vertex 3, so the two list properties disagree in length on each vertex and a mix-up of
        // their counts shows.
        weights[i] = std::vector<float>(3 - i, 0.25f * f);
    }
    auto kind = graph->add_edge_property<int>("e:kind");
    auto length = graph->add_edge_property<float>("e:length");
    auto chain = graph->add_edge_property<std::vector<int>>("e:chain");
    for (std::size_t i = 0; i < 3; ++i) {
        kind[i] = static_cast<int>(i) + 100;
        length[i] = 1.25f * static_cast<float>(i);
        // A list of two integers has the same shape as an edge's endpoint list, but the -1 could
        // not be a vertex index. It must come back as an ordinary property.
        chain[i] = {static_cast<int>(i), -1};
    }
    return graph;
}

// Compares one named property of two graphs, value by value in element order. Both branches
// convert to tq::Property<T> because the edge and vertex property types differ and the conditional
// needs a common one. A missing property fails the ASSERT, which leaves only this helper, so the
// calling test goes on to the next name; the trace tells which name failed.
template <typename T>
void expect_same_property(const Graph &a, const Graph &b, const std::string &name, bool edge = false) {
    SCOPED_TRACE(name);
    const auto pa =
        edge ? tq::Property<T>(a.get_edge_property<T>(name)) : tq::Property<T>(a.get_vertex_property<T>(name));
    const auto pb =
        edge ? tq::Property<T>(b.get_edge_property<T>(name)) : tq::Property<T>(b.get_vertex_property<T>(name));
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(pa.vector(), pb.vector());
}

// The parameter is the file name, which also selects the encoding: a name containing "ascii" is
// written as text.
class GraphRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(GraphRoundTrip, KeepsTopologyAndProperties) {
    // With translation on, the loaded points would be shifted and could not equal the originals.
    ScopedTranslator translator(Translator::OFF);
    TempDir dir;
    const std::string file = dir.file(GetParam());
    const auto graph = make_graph();
    ASSERT_TRUE(GraphIO::save(file, graph.get()));

    // The loader returns a raw pointer that the caller must delete, or null on failure, so the
    // result goes straight into a unique_ptr.
    const std::unique_ptr<Graph> loaded(GraphIO::load(file));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->name(), file);
    EXPECT_EQ(loaded->points(), graph->points());
    ASSERT_EQ(loaded->n_edges(), graph->n_edges());
    for (unsigned int i = 0; i < graph->n_edges(); ++i) {
        // Edges are matched by index and endpoint by endpoint, so both the edge order and each
        // edge's direction have to be kept.
        const Graph::Edge e(static_cast<int>(i));
        EXPECT_EQ(loaded->vertex(e, 0), graph->vertex(e, 0));
        EXPECT_EQ(loaded->vertex(e, 1), graph->vertex(e, 1));
    }
    expect_same_property<int>(*graph, *loaded, "v:label");
    expect_same_property<float>(*graph, *loaded, "v:height");
    expect_same_property<Vec3f>(*graph, *loaded, "v:normal");
    expect_same_property<Vec2f>(*graph, *loaded, "v:texcoord");
    expect_same_property<std::vector<int>>(*graph, *loaded, "v:ids");
    expect_same_property<std::vector<float>>(*graph, *loaded, "v:weights");
    expect_same_property<int>(*graph, *loaded, "e:kind", true);
    expect_same_property<float>(*graph, *loaded, "e:length", true);
    expect_same_property<std::vector<int>>(*graph, *loaded, "e:chain", true);

    // A vec3 the PLY layer does not recombine comes back as three floats.
    const auto offset = graph->get_vertex_property<Vec3f>("v:offset");
    const char *const suffixes[] = {"_x", "_y", "_z"};
    // Component k of the vector is looked for under its own name, for example "v:offset_y" for k =
    // 1, and must match offset[i][1] for each vertex.
    for (std::size_t k = 0; k < 3; ++k) {
        const auto component = loaded->get_vertex_property<float>(std::string("v:offset") + suffixes[k]);
        ASSERT_TRUE(component) << suffixes[k];
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(component[i], offset[i][k]);
    }
    EXPECT_FALSE(loaded->get_vertex_property<double>("v:precise"));
}

INSTANTIATE_TEST_SUITE_P(Encodings, GraphRoundTrip, ::testing::Values("graph.ply", "graph_ascii.ply"),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             // Test names may not contain the dot of a file name, so the parameter
                             // is mapped to a plain word.
                             return info.param.find("ascii") != std::string::npos ? "Ascii" : "Binary";
                         });

// Follows one graph through a translated load, a save and an untranslated load. The offset found
// on loading is stored in the graph's "translation" model property, and saving adds it back, so
// the last file holds the original positions again.
TEST(GraphIO, TranslatesToFirstVertexAndWritesAbsolutePositions) {
    TempDir dir;
    Graph graph;
    // The fractions are quarters and halves, which floats still resolve at this size (the spacing
    // near 463000 is 1/32). The conversion below therefore loses nothing, and the later
    // comparisons can be exact.
    const Vec3d absolute[] = {{155000.25, 463000.5, 12.75}, {155010.5, 463020.25, 14}};
    for (const Vec3d &p : absolute)
        graph.add_vertex(Vec3f(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)));
    graph.add_edge(Graph::Vertex(0), Graph::Vertex(1));
    const std::string file = dir.file("rd.ply");
    {
        ScopedTranslator translator(Translator::OFF);
        ASSERT_TRUE(GraphIO::save(file, &graph));
    }

    std::unique_ptr<Graph> loaded;
    {
        ScopedTranslator translator(Translator::FIRST_VERTEX);
        MeshLogCapture log;
        loaded.reset(GraphIO::load(file));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(Translator::instance()->reference_point, Vec3d(155000.25, 463000.5, 12.75));
        // The message shows six significant digits, so 155000.25 appears as 155000 and 463000.5 as
        // 463000. The reference point itself keeps the full values, as checked above.
        EXPECT_TRUE(log.contains(el::Level::Info, "model translated w.r.t. the first vertex (155000 463000 12.75)"));
    }
    EXPECT_EQ(loaded->points()[0], Vec3f(0, 0, 0));
    // The difference to the first vertex: 155010.5 - 155000.25 = 10.25, 463020.25 - 463000.5 =
    // 19.75 and 14 - 12.75 = 1.25.
    EXPECT_EQ(loaded->points()[1], Vec3f(10.25f, 19.75f, 1.25f));
    const auto translation = loaded->get_model_property<Vec3d>("translation");
    ASSERT_TRUE(translation);
    EXPECT_EQ(translation[0], Vec3d(155000.25, 463000.5, 12.75));

    // Saved again: absolute positions, read back untranslated.
    const std::string again = dir.file("again.ply");
    ASSERT_TRUE(GraphIO::save(again, loaded.get()));
    ScopedTranslator translator(Translator::OFF);
    const std::unique_ptr<Graph> reread(GraphIO::load(again));
    ASSERT_TRUE(reread);
    // An untranslated load must not leave the property behind, since a later save would add its
    // offset to positions that are already absolute.
    EXPECT_FALSE(reread->get_model_property<Vec3d>("translation"));
    EXPECT_EQ(reread->points(), graph.points());
}

// With a translation the positions go out absolute in double, so a northing in the millions keeps its
// decimals; without one they stay floats.
TEST(GraphIO, WritesTranslatedPositionsInDouble) {
    TempDir dir;
    Graph graph;
    graph.add_vertex(Vec3f(0.125f, 0.5f, 1));
    graph.add_vertex(Vec3f(10.3f, 20.7f, 2));
    graph.add_edge(Graph::Vertex(0), Graph::Vertex(1));
    ASSERT_TRUE(GraphIO::save(dir.file("float.ply"), &graph));
    // A PLY header is text even when the data after it is binary, so the declared type can be
    // found with a plain string search.
    EXPECT_NE(tq::test::read_file(dir.file("float.ply")).find("property float x\n"), std::string::npos);

    // Floats near 3812921 are 0.25 apart, so the .09 would be lost if the absolute position were
    // written as a float.
    const Vec3d offset(481260.37, 3812921.09, 0);
    graph.add_model_property<Vec3d>("translation", offset);
    ASSERT_TRUE(GraphIO::save(dir.file("double.ply"), &graph));
    EXPECT_NE(tq::test::read_file(dir.file("double.ply")).find("property double x\n"), std::string::npos);
    ScopedTranslator translator(Translator::FIRST_VERTEX);
    const std::unique_ptr<Graph> loaded(GraphIO::load(dir.file("double.ply")));
    ASSERT_TRUE(loaded);
    // The first vertex was written as its local position plus the offset, (481260.495, 3812921.59,
    // 1), and that sum becomes the new translation. It differs from the offset the graph was saved
    // with because the first vertex was not at the origin.
    EXPECT_EQ(loaded->get_model_property<Vec3d>("translation")[0], Vec3d(graph.points()[0]) + offset);
    // The second vertex should land at about (10.175, 20.2, 1) relative to the first. 10.3 and
    // 20.7 have no exact float form, so a small tolerance replaces equality.
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(loaded->points()[1][k], graph.points()[1][k] - graph.points()[0][k], 1e-6) << k;
}

// In this mode the offset is given beforehand instead of being taken from the file: 1000.5 - 1000
// = 0.5 and 2000.25 - 2000 = 0.25, while z stays 3 because its offset is 0. The first vertex does
// not end up at the origin, and the reference point must be unchanged after the load.
TEST(GraphIO, ReferencePointModeSubtractsTheKnownOffset) {
    TempDir dir;
    Graph graph;
    graph.add_vertex(Vec3f(1000.5f, 2000.25f, 3));
    graph.add_vertex(Vec3f(1001, 2002, 4));
    const std::string file = dir.file("g.ply");
    ASSERT_TRUE(GraphIO::save(file, &graph));
    ScopedTranslator translator(Translator::REFERENCE_POINT, Vec3d(1000, 2000, 0));
    const std::unique_ptr<Graph> loaded(GraphIO::load(file));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->points()[0], Vec3f(0.5f, 0.25f, 3));
    EXPECT_EQ(loaded->points()[1], Vec3f(1, 2, 4));
    EXPECT_EQ(loaded->get_model_property<Vec3d>("translation")[0], Vec3d(1000, 2000, 0));
    EXPECT_EQ(Translator::instance()->reference_point, Vec3d(1000, 2000, 0));
}

TEST(GraphIO, DispatchesOnLowerCasedExtension) {
    ScopedTranslator translator(Translator::OFF);
    TempDir dir;
    const auto graph = make_graph();
    {
        // Saving without an extension logs an error yet succeeds, because the writer falls back to
        // ply and appends it to the name.
        MeshLogCapture log;
        EXPECT_TRUE(GraphIO::save(dir.file("out"), graph.get()));
        EXPECT_TRUE(log.contains(el::Level::Error, "No extension specified. Default to ply"));
        EXPECT_TRUE(log.contains(el::Level::Info, "Save model done. "));
    }
    EXPECT_TRUE(GraphIO::save(dir.file("net.PLY"), graph.get()));
    {
        MeshLogCapture log;
        EXPECT_FALSE(GraphIO::save(dir.file("graph.txt"), graph.get()));
        EXPECT_TRUE(log.contains(el::Level::Error, "Unknown file format: txt. Only PLY format is supported for Graph"));
        EXPECT_TRUE(log.contains(el::Level::Info, "Save model failed"));
    }
    {
        MeshLogCapture log;
        // A graph without vertices and a null pointer are both refused with a false result.
        const Graph empty;
        EXPECT_FALSE(GraphIO::save(dir.file("empty.ply"), &empty));
        EXPECT_FALSE(GraphIO::save(dir.file("null.ply"), nullptr));
        EXPECT_TRUE(log.contains(el::Level::Error, "Graph is null"));
    }
    // The exact listing proves two things: the refused saves left no file behind, and "out" was
    // stored as "out.ply" while "net.PLY" kept its upper-case extension.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"net.PLY", "out.ply"}));

    const std::unique_ptr<Graph> upper(GraphIO::load(dir.file("net.PLY")));
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->name(), dir.file("net.PLY"));
    {
        tq::test::write_file(dir.file("roads.obj"), "v 0 0 0\n");
        MeshLogCapture log;
        EXPECT_EQ(GraphIO::load(dir.file("roads.obj")), nullptr);
        EXPECT_TRUE(log.contains(el::Level::Error, "Unknown file format: obj. Only PLY format is supported for Graph"));
        // An unsupported extension is reported by the error alone. The general failure warning
        // belongs to the other failures, such as the missing extension below.
        EXPECT_FALSE(log.contains(el::Level::Warning, "Load graph failed"));
    }
    {
        MeshLogCapture log;
        // Loading has no fallback to ply as saving has: "out.ply" exists at this point, but asking
        // for "out" still fails.
        EXPECT_EQ(GraphIO::load(dir.file("out")), nullptr);
        EXPECT_TRUE(log.contains(el::Level::Error, "Unknown file format: no extension"));
        EXPECT_TRUE(log.contains(el::Level::Warning, "Load graph failed: " + dir.file("out")));
    }
}

// ---- reading hand-written files ----

const std::string header_start = "ply\nformat ascii 1.0\n";
// The label column follows the coordinates, so its values 7, 8 and 9 come back right only if each
// row was read with the correct number of fields.
const std::string vertex_header =
    "element vertex 3\nproperty float x\nproperty float y\nproperty float z\nproperty int label\n";
const std::string vertex_data = "0 0 0 7\n1 0 0 8\n0 1 0 9\n";

// One hand-written file and its expected outcome. The name becomes part of the test's name, so it
// must be unique and made of letters and digits. The edge count is checked only when the file
// loads, and an empty message skips the log check.
struct ReadCase {
    std::string name;
    std::string text;
    bool loads;
    unsigned int edges;
    std::string message; // logged, at any level
};

class GraphPlyRead : public ::testing::TestWithParam<ReadCase> {};

// Each case that loads must still yield the three vertices with their labels, even if some of its
// edges were dropped. Each case that does not load must return null and log the failure warning
// with the file's path.
TEST_P(GraphPlyRead, ReadsOrRejects) {
    ScopedTranslator translator(Translator::OFF);
    const ReadCase &c = GetParam();
    TempDir dir;
    const std::string file = dir.file("case.ply");
    tq::test::write_file(file, c.text);
    // Capturing starts before the load, so that the reader's own messages are caught together with
    // the final warning.
    MeshLogCapture log;
    const std::unique_ptr<Graph> graph(GraphIO::load(file));
    EXPECT_EQ(static_cast<bool>(graph), c.loads);
    if (graph) {
        EXPECT_EQ(graph->n_vertices(), 3u);
        EXPECT_EQ(graph->n_edges(), c.edges);
        const auto label = graph->get_vertex_property<int>("v:label");
        ASSERT_TRUE(label);
        EXPECT_EQ(label.vector(), (std::vector<int>{7, 8, 9}));
    } else {
        EXPECT_TRUE(log.contains(el::Level::Warning, "Load graph failed: " + file));
    }
    if (!c.message.empty()) {
        EXPECT_TRUE(log.contains(c.message)) << c.message;
    }
}

// Builds a file with the common three vertices followed by edges. PLY data follows the order of
// the elements in the header, so the edge rows have to come after the vertex rows.
std::string edge_file(const std::string &edge_header, const std::string &edge_data) {
    return header_start + vertex_header + edge_header + "end_header\n" + vertex_data + edge_data;
}

// A matching row such as "2 0 1 0.5" reads as a list length of 2, the endpoints 0 and 1, and a
// weight of 0.5.
const std::string list_header = "element edge 2\nproperty list uchar int vertex_indices\nproperty float weight\n";

// A bad edge costs only that edge: a list of three indices, or an index of 3 or -1 with three
// vertices, is skipped and the other edge stays. In the duplicate case "1 0" repeats "0 1", so one
// edge remains for two weights and the weights are dropped. Unusable vertices, missing endpoint
// properties and data that ends early fail the whole load. The value -1e39 exceeds the float range
// of about 3.4e38 and so is reported as -inf. The huge count and the list length of 255 promise
// far more values than the file contains.
INSTANTIATE_TEST_SUITE_P(
    Cases, GraphPlyRead,
    ::testing::Values(
        ReadCase{"Good", edge_file(list_header, "2 0 1 0.5\n2 1 2 1.5\n"), true, 2, ""},
        ReadCase{"VertexIndexName",
                 edge_file("element edge 2\nproperty list uchar int vertex_index\n", "2 0 1\n2 1 2\n"), true, 2, ""},
        ReadCase{"VertexPairs", edge_file("element edge 2\nproperty int vertex1\nproperty int vertex2\n", "0 1\n1 2\n"),
                 true, 2, ""},
        ReadCase{"VerticesOnly", header_start + vertex_header + "end_header\n" + vertex_data, true, 0, ""},
        ReadCase{"DuplicateEdgeDropsEdgeProperties", edge_file(list_header, "2 0 1 0.5\n2 1 0 1.5\n"), true, 1,
                 "edge property size (2) does not match number of edges (1)"},
        ReadCase{"ThreeIndices", edge_file(list_header, "2 0 1 0.5\n3 1 2 0 1.5\n"), true, 1,
                 "The size of edge property 'vertex_indices' is not 2"},
        ReadCase{"IndexTooLarge", edge_file(list_header, "2 0 1 0.5\n2 1 3 1.5\n"), true, 1,
                 "edge vertex index out of range [0, 3)"},
        ReadCase{"NegativeIndex", edge_file(list_header, "2 0 1 0.5\n2 -1 2 1.5\n"), true, 1,
                 "edge vertex index out of range [0, 3)"},
        ReadCase{"FacesIgnored",
                 header_start + vertex_header + "element face 1\nproperty list uchar int vertex_indices\n" +
                     "end_header\n" + vertex_data + "3 0 1 2\n",
                 true, 0, "The Graph has face information (ignored). Is it a mesh?"},
        ReadCase{"NoEndpoints", edge_file("element edge 2\nproperty int a\n", "0\n1\n"), false, 0,
                 "edge properties might not be parsed correctly because both 'vertex_indices' and 'vertex_index' "
                 "not defined on edges"},
        ReadCase{"IntegerCoordinates",
                 header_start +
                     "element vertex 3\nproperty int x\nproperty int y\nproperty int z\nproperty int label\n" +
                     "end_header\n" + vertex_data,
                 false, 0, "vertex coordinates (x, y, z properties) do not exist"},
        ReadCase{"VertexNotFinite", header_start + vertex_header + "end_header\n0 0 0 7\n1 inf 0 8\n0 1 0 9\n", false,
                 0, "vertex 1 (1 inf 0) is not finite or beyond float range"},
        ReadCase{"VertexBeyondFloat", header_start + vertex_header + "end_header\n0 0 0 7\n1 0 0 8\n0 1 -1e39 9\n",
                 false, 0, "vertex 2 (0 1 -inf) is not finite or beyond float range"},
        ReadCase{"NoVertexElement",
                 header_start + "element edge 1\nproperty list uchar int vertex_indices\nend_header\n2 0 1\n", false, 0,
                 ""},
        ReadCase{"TruncatedVertices", header_start + vertex_header + "end_header\n0 0 0 7\n1 0", false, 0, ""},
        ReadCase{"TruncatedEdges", edge_file(list_header, "2 0 1 0.5\n2 1"), false, 0, ""},
        ReadCase{"HugeCount",
                 header_start + "element vertex 4000000000\nproperty float x\nproperty float y\nproperty float z\n" +
                     "end_header\n0 0 0\n",
                 false, 0, ""},
        ReadCase{"HugeListLength", edge_file(list_header, "2 0 1 0.5\n255 1 2 1.5\n"), false, 0, ""},
        ReadCase{"NotPly", "solid cube\nendsolid\n", false, 0, ""}, ReadCase{"Empty", "", false, 0, ""}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return info.param.name; });

// Reads a file whose names collide or are unknown, and checks what the graph keeps of each. It
// calls load_ply directly on a graph owned by the test, without the extension dispatch.
TEST(GraphPly, KeepsPropertyNamesAndUnknownElements) {
    ScopedTranslator translator(Translator::OFF);
    TempDir dir;
    const std::string file = dir.file("named.ply");
    // The edge row "2 0 2 1 1" holds a list of two indices, 0 and 2, then vertex1 = 1 and vertex2
    // = 1. The two ways of naming endpoints disagree on purpose, so the edge itself shows which
    // one was used. The first metadata element has the rows 3.5 and 4.5, the second the single row
    // 9.
    tq::test::write_file(file, header_start +
                                   "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                                   "property int deleted\nproperty float my_v:weight\n"
                                   "element edge 1\nproperty list uchar int vertex_indices\nproperty int vertex1\n"
                                   "property int vertex2\n"
                                   "element metadata 2\nproperty float value\n"
                                   "element metadata 1\nproperty int other\nend_header\n"
                                   "0 0 0 1 0.5\n1 0 0 1 1.5\n0 1 0 1 2.5\n"
                                   "2 0 2 1 1\n"
                                   "3.5\n4.5\n"
                                   "9\n");
    MeshLogCapture log;
    Graph graph;
    ASSERT_TRUE(tq::io::load_ply(file, &graph));

    // Endpoints come from vertex_indices; vertex1 and vertex2 stay as edge properties.
    ASSERT_EQ(graph.n_edges(), 1u);
    EXPECT_EQ(graph.vertex(Graph::Edge(0), 0), Graph::Vertex(0));
    EXPECT_EQ(graph.vertex(Graph::Edge(0), 1), Graph::Vertex(2));
    EXPECT_TRUE(graph.get_edge_property<int>("e:vertex1"));
    EXPECT_TRUE(graph.get_edge_property<int>("e:vertex2"));
    // A name containing "v:" is kept; one that meets a standard property of another type is skipped.
    EXPECT_TRUE(graph.get_vertex_property<float>("my_v:weight"));
    EXPECT_FALSE(graph.get_vertex_property<int>("v:deleted"));
    EXPECT_TRUE(graph.get_vertex_property<bool>("v:deleted"));
    EXPECT_TRUE(log.contains(el::Level::Error, "property 'v:deleted' exists with another type"));

    const auto metadata = graph.get_model_property<tq::io::Element>("element-metadata");
    ASSERT_TRUE(metadata);
    // Index 0 is an unnamed entry and the element read from the file sits at index 1. The second
    // "metadata" element adds no entry: the stored one still has two instances and the float
    // values of the first.
    ASSERT_EQ(metadata.vector().size(), 2u);
    EXPECT_TRUE(metadata[0].name.empty());
    EXPECT_EQ(metadata[1].name, "metadata");
    EXPECT_EQ(metadata[1].num_instances, 2u);
    ASSERT_EQ(metadata[1].float_properties.size(), 1u);
    EXPECT_EQ(metadata[1].float_properties[0], (std::vector<float>{3.5f, 4.5f}));
    EXPECT_TRUE(log.contains(el::Level::Warning, "unknown element 'metadata' with the following properties"));
    EXPECT_TRUE(log.contains(el::Level::Warning, "element 'metadata' appears more than once"));

    // Not written back.
    const std::string saved = dir.file("saved.ply");
    ASSERT_TRUE(tq::io::save_ply(saved, &graph, true));
    EXPECT_EQ(tq::test::read_file(saved).find("metadata"), std::string::npos);
}

// The last argument of save_ply asks for binary, but "ascii" in the file name overrides it: with
// the same true, "ascii_net.ply" becomes text and "net.ply" becomes little-endian binary.
TEST(GraphPly, AsciiInNameWritesAscii) {
    TempDir dir;
    const auto graph = make_graph();
    MeshLogCapture log;
    ASSERT_TRUE(tq::io::save_ply(dir.file("ascii_net.ply"), graph.get(), true));
    EXPECT_TRUE(log.contains(el::Level::Warning, "you're writing an ASCII ply file"));
    EXPECT_NE(tq::test::read_file(dir.file("ascii_net.ply")).find("format ascii"), std::string::npos);
    ASSERT_TRUE(tq::io::save_ply(dir.file("net.ply"), graph.get(), true));
    EXPECT_NE(tq::test::read_file(dir.file("net.ply")).find("format binary_little_endian"), std::string::npos);
    // A null graph makes both functions return false and log an error. The casts give the null
    // pointers a graph type, which a bare nullptr would not carry into the call.
    EXPECT_FALSE(tq::io::save_ply(dir.file("null.ply"), static_cast<const Graph *>(nullptr), true));
    EXPECT_FALSE(tq::io::load_ply(dir.file("net.ply"), static_cast<Graph *>(nullptr)));
    EXPECT_TRUE(log.contains(el::Level::Error, "empty graph data"));
    EXPECT_TRUE(log.contains(el::Level::Error, "null graph pointer"));
}

} // namespace
