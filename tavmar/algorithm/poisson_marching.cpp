/*
 * Traces an iso-surface through a single cube as closed loops of crossed edges, and cuts such a
 * loop into triangles. All of it rests on the edge numbering in cube_edge, from which a table of
 * faces and shared faces is built on first use and then only read. trace_cube links the crossings
 * face by face, then follows the links into loops. triangulate_loop takes the edges of one loop
 * with their positions and asks the same table which diagonals it may use.
 */
#include <tavmar/algorithm/poisson_marching.h>

#include <limits>

namespace tq {
namespace internal {

namespace {

// Geometry of the cube, derived once from the corner numbering.
struct CubeTables {
    int face_corners[6][4]; // counter-clockwise seen from inside the cube
    int edge_between[8][8]; // edge joining two corners, or -1
    bool share_face[12][12];

    // The edge table has to be filled first, since the search for shared faces reads it.
    CubeTables() {
        for (int a = 0; a < 8; ++a)
            for (int b = 0; b < 8; ++b)
                edge_between[a][b] = -1;
        for (int e = 0; e < 12; ++e) {
            int axis, corner;
            cube_edge(e, axis, corner);
            edge_between[corner][corner | 1 << axis] = e;
            edge_between[corner | 1 << axis][corner] = e;
        }
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side) {
                // (u, v, axis) is right-handed: this order turns counter-clockwise about +axis.
                const int u = (axis + 1) % 3, v = (axis + 2) % 3;
                static const int uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                int *corners = face_corners[2 * axis + side];
                // The low x face gives corners 0, 2, 6, 4. The high one would give 1, 3, 7, 5 and
                // is turned round to 1, 5, 7, 3.
                for (int j = 0; j < 4; ++j)
                    corners[j] = side << axis | uv[j][0] << u | uv[j][1] << v;
                // Inside lies towards +axis on the low face and towards -axis on the high one.
                if (side == 1) {
                    const int t = corners[1];
                    corners[1] = corners[3];
                    corners[3] = t;
                }
            }
        for (int e = 0; e < 12; ++e)
            for (int f = 0; f < 12; ++f) {
                share_face[e][f] = false;
                for (int face = 0; face < 6; ++face) {
                    int on = 0;
                    for (int j = 0; j < 4; ++j) {
                        const int a = face_corners[face][j], b = face_corners[face][(j + 1) % 4];
                        on += (edge_between[a][b] == e) + (edge_between[a][b] == f);
                    }
                    // Both edges must be among the face's four. An edge paired with itself also
                    // counts 2, hence the second test.
                    if (on == 2 && e != f)
                        share_face[e][f] = true;
                }
            }
    }
};

const CubeTables &tables() {
    // Built at the first call; C++ makes this initialisation happen once even if several threads
    // arrive together.
    static const CubeTables t;
    return t;
}

float triangle_area(const Vec<3, float> &a, const Vec<3, float> &b, const Vec<3, float> &c) {
    return 0.5f * length(cross(b - a, c - a));
}

} // namespace

// Edges 0 to 3 run along x, 4 to 7 along y and 8 to 11 along z, and corner is the low end. Edge 5
// has axis 1 and k = 1, so it joins corner 1 to corner 3.
void cube_edge(int edge, int &axis, int &corner) {
    axis = edge / 4;
    const int k = edge % 4;
    const int u = axis == 0 ? 1 : 0;
    const int v = axis == 2 ? 1 : 2;
    corner = (k & 1) << u | (k >> 1) << v;
}

bool cube_edges_share_face(int first, int second) {
    return tables().share_face[first][second];
}

// next maps a crossed edge to the one that follows it. The two faces at an edge walk it in
// opposite directions, so it is left in one and entered in the other, and the links close into
// loops.
int trace_cube(const float values[8], CubeLoop loops[4]) {
    const CubeTables &t = tables();
    int next[12];
    for (int &n : next)
        n = -1;
    for (int face = 0; face < 6; ++face) {
        const int *q = t.face_corners[face];
        int crossing[4];
        bool leaving[4]; // positive corner first, walking counter-clockwise from inside
        int count = 0;
        for (int j = 0; j < 4; ++j) {
            const bool a = values[q[j]] > 0.0f, b = values[q[(j + 1) % 4]] > 0.0f;
            if (a != b) {
                crossing[count] = t.edge_between[q[j]][q[(j + 1) % 4]];
                leaving[count] = a;
                ++count;
            }
        }
        // Signs change an even number of times around a face, so there are 0, 2 or 4 crossings.
        if (count == 2) {
            const int out = leaving[0] ? 0 : 1;
            next[crossing[out]] = crossing[1 - out];
        } else if (count == 4) {
            float positive = 1.0f, negative = 1.0f;
            for (int j = 0; j < 4; ++j)
                (values[q[j]] > 0.0f ? positive : negative) *= values[q[j]];
            // Compares the products of the two diagonals, which gives the sign of the bilinear
            // interpolant at its saddle. Positives 2 and 3 against negatives -1 and -4 give 6 > 4,
            // so the positives are joined. The neighbouring cube gets the same products and links
            // the face alike.
            const bool positives_joined = positive > negative;
            for (int j = 0; j < 4; ++j)
                if (leaving[j])
                    next[crossing[j]] = crossing[positives_joined ? (j + 1) % 4 : (j + 3) % 4];
        }
    }
    int loop_count = 0;
    bool used[12] = {};
    for (int e = 0; e < 12; ++e) {
        if (next[e] < 0 || used[e])
            continue;
        CubeLoop &loop = loops[loop_count++];
        loop.count = 0;
        for (int k = e; !used[k]; k = next[k]) {
            used[k] = true;
            loop.edges[loop.count++] = k;
        }
    }
    return loop_count;
}

// Finds the triangulation of least total area by dynamic programming over spans i to j of the
// loop. Returns false if the forbidden diagonals leave none.
bool triangulate_loop(const Vec<3, float> *positions, const int *edges, int count,
                      std::vector<std::array<int, 3>> &triangles) {
    triangles.clear();
    if (count < 3)
        return false;
    if (count == 3) {
        triangles.push_back({0, 1, 2});
        return true;
    }
    constexpr float none = std::numeric_limits<float>::infinity();
    float cost[12][12];
    int split[12][12];
    auto allowed = [&](int i, int j) {
        // Loop sides are always allowed. A diagonal between edges of one cube face would lie in
        // that face, where the neighbouring cube could produce it too.
        return j == i + 1 || (i == 0 && j == count - 1) || !cube_edges_share_face(edges[i], edges[j]);
    };
    for (int gap = 1; gap < count; ++gap)
        for (int i = 0; i + gap < count; ++i) {
            const int j = i + gap;
            split[i][j] = -1;
            if (gap == 1) {
                cost[i][j] = 0.0f;
                continue;
            }
            cost[i][j] = none;
            if (!allowed(i, j))
                continue;
            for (int k = i + 1; k < j; ++k) {
                const float c = cost[i][k] + cost[k][j] + triangle_area(positions[i], positions[k], positions[j]);
                // A span without a valid split stays infinite, and so does any sum that includes
                // it.
                if (c < cost[i][j]) {
                    cost[i][j] = c;
                    split[i][j] = k;
                }
            }
        }
    if (!(cost[0][count - 1] < none))
        return false;
    // Each triangle replaces one span by two, so the at most 10 triangles of a 12-point loop leave
    // no more than 11 spans here.
    int stack[24][2];
    int top = 0;
    stack[top][0] = 0;
    stack[top][1] = count - 1;
    ++top;
    while (top > 0) {
        --top;
        const int i = stack[top][0], j = stack[top][1];
        if (j - i < 2)
            continue;
        const int k = split[i][j];
        // i < k < j keeps the direction of the loop.
        triangles.push_back({i, k, j});
        stack[top][0] = i;
        stack[top][1] = k;
        ++top;
        stack[top][0] = k;
        stack[top][1] = j;
        ++top;
    }
    return true;
}

} // namespace internal
} // namespace tq
