/*
 * Tests the dimension-independent Delaunay base on small hand-made cell arrays, with no
 * triangulation algorithm involved. set_vertices supplies the coordinates first, then set_arrays
 * installs the cells and builds the incidence tables that vertex_cell, next_around_vertex and
 * get_neighbors read. Expected warnings and failed checks are looked up in recorded log messages.
 */
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/algorithm/delaunay.h>

#include "delaunay_test_support.h"

namespace {

// The base fed with hand-made cell arrays.
class HandMadeDelaunay : public tq::Delaunay {
public:
    explicit HandMadeDelaunay(unsigned int dimension) : tq::Delaunay(dimension) {}
    using tq::Delaunay::set_arrays;
};

// Two triangles of the unit square sharing the diagonal 1-3.
const float square[] = {0, 0, 1, 0, 1, 1, 0, 1};
const int square_cells[] = {0, 1, 3, 1, 2, 3};
// Entry 3 * t + i is the cell across the edge opposite local vertex i of cell t, or -1 on the
// border. Cell 0 meets cell 1 opposite its vertex 0, and cell 1 meets cell 0 opposite its vertex
// 2.
const int square_adjacent[] = {1, -1, -1, -1, 0, -1};

} // namespace

TEST(Delaunay, SetArraysBuildsIncidenceAndCircularLists) {
    HandMadeDelaunay d(2);
    d.set_vertices(4, square);
    d.set_arrays(2, square_cells, square_adjacent);
    EXPECT_EQ(d.vertex_cell(0), 0);
    EXPECT_EQ(d.vertex_cell(1), 1); // the highest-numbered cell that holds the vertex wins
    EXPECT_EQ(d.vertex_cell(2), 1);
    EXPECT_EQ(d.vertex_cell(3), 1);
    const unsigned int shared[] = {1, 3};
    for (const unsigned int v : shared) {
        const int start = d.vertex_cell(v);
        // The list is followed by local index, which differs between cells: vertex 1 sits in slot
        // 0 of cell 1 and slot 1 of cell 0. Two steps must lead back to the start.
        const int next = d.next_around_vertex(start, d.index(start, static_cast<int>(v)));
        EXPECT_NE(next, start);
        EXPECT_EQ(d.next_around_vertex(next, d.index(next, static_cast<int>(v))), start);
    }
    std::vector<unsigned int> n;
    d.get_neighbors(1, n);
    EXPECT_EQ(n, (std::vector<unsigned int>{0, 2, 3}));
    d.get_neighbors(0, n);
    EXPECT_EQ(n, (std::vector<unsigned int>{1, 3}));
}

TEST(Delaunay, NullCellToCellKeepsTheIncidenceTables) {
    HandMadeDelaunay d(2);
    d.set_vertices(4, square);
    d.set_arrays(2, square_cells, square_adjacent);
    const int other_cells[] = {2, 3, 0};
    // Without adjacency the cells are replaced but the incidence tables are not rebuilt, so
    // vertex_cell(1) still gives cell 1 although one cell remains.
    d.set_arrays(1, other_cells, nullptr);
    EXPECT_EQ(d.nb_cells(), 1u);
    EXPECT_EQ(d.cell_vertex(0, 0), 2);
    EXPECT_EQ(d.vertex_cell(0), 0);
    EXPECT_EQ(d.vertex_cell(1), 1);
}

TEST(Delaunay, IndexOfAbsentVertexLogsFailedCheck) {
    HandMadeDelaunay d(2);
    d.set_vertices(4, square);
    d.set_arrays(2, square_cells, square_adjacent);
    delaunay_test::LogRecords log;
    // Cell 0 holds 0, 1 and 3, so vertex 2 is absent and the result is 3, one past the last local
    // index.
    EXPECT_EQ(d.index(0, 2), 3u);
    EXPECT_TRUE(log.contains(el::Level::Fatal, "Check failed: [false] Should not have reached here"));
}

TEST(Delaunay, FewVerticesWarn) {
    delaunay_test::LogRecords log;
    HandMadeDelaunay d(3);
    d.set_vertices(3, square);
    EXPECT_TRUE(log.contains(el::Level::Warning, "Only 3 vertices? not enough for Delaunay triangulation"));
}

TEST(Delaunay, HighDimensionStoresNeighboursAndFindsDuplicates) {
    // One 6-simplex whose vertices 2 and 5 coincide.
    std::vector<float> points(7 * 6, 0.0f);
    // Vertex 0 is the origin and vertex v has a 1 in coordinate v - 1. Vertex 5 is then
    // overwritten with the coordinates of vertex 2.
    for (int v = 1; v < 7; ++v)
        points[v * 6 + (v - 1)] = 1.0f;
    for (int k = 0; k < 6; ++k)
        points[5 * 6 + k] = points[2 * 6 + k];
    const int cell[] = {0, 1, 2, 3, 4, 5, 6};
    const int adjacent[] = {-1, -1, -1, -1, -1, -1, -1};
    HandMadeDelaunay d(6);
    d.set_vertices(7, points.data());
    d.set_arrays(1, cell, adjacent);

    std::vector<unsigned int> n;
    d.get_neighbors(4, n);
    EXPECT_EQ(n, (std::vector<unsigned int>{0, 1, 2, 3, 5, 6}));
    delaunay_test::LogRecords log;
    EXPECT_TRUE(d.check_duplicate_vertices());
    EXPECT_TRUE(log.contains(el::Level::Warning, "Vertices 2 and 5 are the same"));
    EXPECT_TRUE(log.contains(el::Level::Warning, "Vertices 5 and 2 are the same"));
}

TEST(Delaunay, NeighboursOfUnknownOrIsolatedVertexAreEmpty) {
    HandMadeDelaunay d(2);
    const float five[] = {0, 0, 1, 0, 1, 1, 0, 1, 9, 9};
    d.set_vertices(5, five);
    d.set_arrays(2, square_cells, square_adjacent);
    // The old content shows that get_neighbors clears the vector, both for vertex 4, which is in
    // no cell, and for the out-of-range index 42.
    std::vector<unsigned int> n = {7};
    d.get_neighbors(4, n);
    EXPECT_TRUE(n.empty());
    n = {7};
    d.get_neighbors(42, n);
    EXPECT_TRUE(n.empty());
}
