/*
 * Builds an octree over copies of the input points and finds the leaves that touch a given cell.
 * The order of calls is initializePoints, initializeRootNode, then buildOctreeDF on the root, with
 * the parameters set before the build. Each node carries a location code, the octant digits on the
 * path from the root, which starts with 0. A neighbour search does arithmetic on that code in
 * getNeighbourCell, resolves the result with getOctNode and, where the cell found is subdivided,
 * descends to the leaves on the near side.
 */
#include <tavmar/core/octree.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/principal_axes.h>
#include <tavmar/core/standard_properties.h>

namespace tq {

namespace {

// Must lie outside the direction range 0 to 25, so that it cannot be mistaken for a table index.
constexpr unsigned kNoCarry = 999;

// The step of each of the 26 neighbour directions on x, y and z.
constexpr int kDirectionSteps[26][3] = {
    {0, 0, 1},  {0, 0, -1},  {0, 1, 0},   {0, -1, 0},   {1, 0, 0}, {-1, 0, 0}, // faces
    {0, -1, 1}, {0, 1, 1},   {0, -1, -1}, {0, 1, -1},                          // edges in y and z
    {1, 0, 1},  {-1, 0, 1},  {1, 0, -1},  {-1, 0, -1},                         // edges in x and z
    {1, 1, 0},  {1, -1, 0},  {-1, 1, 0},  {-1, -1, 0},                         // edges in x and y
    {1, 1, 1},  {1, -1, 1},  {1, 1, -1},  {1, -1, -1},                         // vertices
    {-1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}, {-1, -1, -1},
};

// The children of a neighbour that face back towards the query cell.
constexpr unsigned kFaceChildren[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 4, 5},
                                          {2, 3, 6, 7}, {0, 2, 4, 6}, {1, 3, 5, 7}};
// Row r belongs to direction r + 6. Direction 6 steps down in y and up in z, so the near children
// have the y bit set and the z bit clear: 2 and 3.
constexpr unsigned kEdgeChildren[12][2] = {{2, 3}, {0, 1}, {6, 7}, {4, 5}, {0, 2}, {1, 3},
                                           {4, 6}, {5, 7}, {0, 4}, {2, 6}, {1, 5}, {3, 7}};
// Entry r belongs to direction r + 18. Direction 19 steps (1, -1, 1), so the near child has only
// the y bit set, which is 2.
constexpr unsigned kVertexChild[8] = {0, 2, 4, 6, 1, 3, 5, 7};

unsigned direction_of_steps(const int steps[3]) {
    for (unsigned d = 0; d < 26; ++d)
        if (kDirectionSteps[d][0] == steps[0] && kDirectionSteps[d][1] == steps[1] && kDirectionSteps[d][2] == steps[2])
            return d;
    // Reached for the step (0, 0, 0), the one combination the table does not list.
    return kNoCarry;
}

// The two constant 8 x 26 tables of the neighbour walk: the neighbour octant, and the direction carried
// to the parent level (kNoCarry when the step stays inside the parent).
struct NeighbourTables {
    // First index: the octant digit of the cell, with bit 0 for x, bit 1 for y and bit 2 for z.
    // Second index: the direction.
    unsigned octant[8][26];
    unsigned carry[8][26];

    NeighbourTables() {
        for (unsigned o = 0; o < 8; ++o) {
            for (unsigned d = 0; d < 26; ++d) {
                unsigned flipped = o;
                int carried[3] = {0, 0, 0};
                for (unsigned axis = 0; axis < 3; ++axis) {
                    const int step = kDirectionSteps[d][axis];
                    if (step == 0)
                        continue;
                    // A step of one cell along an axis always swaps the lower and upper half,
                    // whichever way it goes.
                    flipped ^= 1u << axis;
                    const bool upper = ((o >> axis) & 1u) != 0;
                    // The step leaves the parent when it goes up from the upper half or down from
                    // the lower half. For octant 1 and the step (1, 1, 0), x is carried and y is
                    // not, so the neighbour octant is 2 and the parent level continues with (1, 0,
                    // 0).
                    if ((step > 0 && upper) || (step < 0 && !upper))
                        carried[axis] = step;
                }
                octant[o][d] = flipped;
                carry[o][d] = direction_of_steps(carried);
            }
        }
    }
};

// Built on the first call and shared by later ones; the language makes the initialisation of a
// local static thread-safe.
const NeighbourTables &neighbour_tables() {
    static const NeighbourTables tables;
    return tables;
}

float largest_side(const GenericBox<3, float> &box) {
    return std::max(box.range(0), std::max(box.range(1), box.range(2)));
}

// The cube of edge `edge` centred on c.
GenericBox<3, float> cube(const Vec<3, float> &c, float edge) {
    const Vec<3, float> half(edge * 0.5f);
    return GenericBox<3, float>(c - half, c + half);
}

// Linearity (l0 - l1) / l0 of the points' principal axes (weight 1 each); false when l0 < FLT_EPSILON.
bool linearity_of(const Octree::OctPoint *points, size_t count, PrincipalAxes<3, double> &axes, double &value) {
    axes.begin();
    for (size_t i = 0; i < count; ++i)
        axes.add(points[i].point, 1.0f);
    axes.end();
    const float l0 = static_cast<float>(axes.eigen_value(0));
    const float l1 = static_cast<float>(axes.eigen_value(1));
    // Avoids dividing by zero or by a negligible spread. A NaN gets past this test, but then fails
    // the range checks of both callers.
    if (l0 < FLT_EPSILON)
        return false;
    const float diff = l0 - l1;
    value = static_cast<double>(diff) / static_cast<double>(l0);
    return true;
}

} // namespace

// The signs in row i follow the bits of i: x from bit 0, y from bit 1, z from bit 2. This must
// agree with the octant computed in splitRange.
const float Octree::m_bbxOffsetTable[8][3] = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f},
                                              {0.5f, 0.5f, -0.5f},   {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f},
                                              {-0.5f, 0.5f, 0.5f},   {0.5f, 0.5f, 0.5f}};

// A node owns its children, so deleting the root frees the whole tree; the recursion goes as deep
// as the tree.
Octree::OctNode::~OctNode() {
    for (OctNode *child : children)
        delete child;
}

Octree::~Octree() {
    delete m_root;
}

// Appends to the points already held. The index restarts at 0 in each call, so it is a position in
// this call's vector and not in m_points.
size_t Octree::initializePoints(const std::vector<Vec<3, float>> &points) {
    m_points.reserve(m_points.size() + points.size());
    int index = 0;
    for (const Vec<3, float> &p : points) {
        OctPoint op;
        op.point = p;
        op.index = index++;
        m_points.push_back(op);
    }
    return m_points.size();
}

size_t Octree::initializePoints(const PointCloud *cloud) {
    if (cloud == nullptr)
        return m_points.size();
    const std::vector<Vec<3, float>> &points = cloud->points();
    const auto deleted = get_property(*cloud, prop::deleted);
    m_points.reserve(m_points.size() + cloud->n_vertices());
    int index = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        if (deleted && deleted.vector()[i])
            continue;
        OctPoint op;
        op.point = points[i];
        // Counts kept points only: with vertex 1 of 0, 1, 2 deleted, vertex 2 gets index 1.
        op.index = index++;
        m_points.push_back(op);
    }
    return m_points.size();
}

void Octree::setParameters(float minNodeSize, unsigned maxDepth, unsigned maxLeafPoints) {
    m_minNodeSize = minNodeSize;
    m_maxDepth = maxDepth;
    m_maxLeafPoints = maxLeafPoints;
}

// Without points an existing tree stays as it is. Otherwise the old tree is deleted, and node
// pointers handed out earlier become invalid.
void Octree::initializeRootNode() {
    if (m_points.empty())
        return;
    delete m_root;
    m_root = new OctNode;
    m_root->points = m_points;
    // Every code starts with this 0; getOctNode uses it to tell cells inside the root from cells
    // outside.
    m_root->location = {0};
    m_root->bound = computeRootNodeBound();
}

GenericBox<3, float> Octree::computeRootNodeBound() {
    GenericBox<3, float> box;
    for (const OctPoint &p : m_points)
        box.grow(p.point);
    // A positive m_rootSize replaces the extent of the points. Points outside such a cube are
    // still kept, because splitting only compares them with the cell centres. Without it, extents
    // of 4, 2 and 1 give a cube of edge 4.
    const float edge = m_rootSize > 0.0f ? m_rootSize : largest_side(box);
    return cube(box.center(), edge);
}

bool Octree::isStopCell(const GenericBox<3, float> &box, unsigned depth, size_t point_count) const {
    const float side = largest_side(box);
    // A cell of infinite or undefined size (points at huge or non-finite coordinates) would split forever.
    return depth >= m_maxDepth || m_minNodeSize >= side || point_count <= m_maxLeafPoints || !std::isfinite(side);
}

// Returns false for a null node only. A node that meets a stop condition keeps its points and is
// not split.
bool Octree::buildOctreeDF(OctNode *node, GenericBox<3, float> &box, unsigned depth) {
    if (node == nullptr)
        return false;
    if (isStopCell(box, depth, node->points.size()))
        return true;
    // The node's points are partitioned in place, level by level; each leaf copies its final range.
    std::vector<OctPoint> work;
    // Moves the points out of the node, so that after the build only leaves hold points.
    work.swap(node->points);
    std::vector<OctPoint> scratch(work.size());
    PrincipalAxes<3, double> axes;
    splitRange(node, box, depth, work.data(), work.size(), scratch.data(), axes);
    return true;
}

// Sorts the range into octants, creates a child for each occupied one and recurses within that
// child's part of the range. The stop conditions must have been checked by the caller.
void Octree::splitRange(OctNode *node, const GenericBox<3, float> &box, unsigned depth, OctPoint *points, size_t count,
                        OctPoint *scratch, PrincipalAxes<3, double> &axes) {
    const Vec<3, float> c = box.center();
    size_t counts[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < count; ++i) {
        const Vec<3, float> &p = points[i].point;
        // A coordinate equal to the centre goes to the lower half. Around the centre (0, 0, 0),
        // the point (1, -2, 3) gets 1 + 0 + 4 = 5.
        const unsigned octant = (p.x > c.x ? 1u : 0u) + (p.y > c.y ? 2u : 0u) + (p.z > c.z ? 4u : 0u);
        points[i].code = octant;
        ++counts[octant];
    }
    // Stable partition by octant.
    size_t offsets[8];
    size_t next[8];
    size_t sum = 0;
    for (unsigned i = 0; i < 8; ++i) {
        // Counts of 3, 0, 2 give the offsets 0, 3, 3. The entries of next advance while points are
        // placed; offsets stays fixed because it locates the children's ranges below.
        offsets[i] = next[i] = sum;
        sum += counts[i];
    }
    for (size_t i = 0; i < count; ++i)
        scratch[next[points[i].code]++] = points[i];
    std::copy(scratch, scratch + count, points);

    const float m = largest_side(box);
    for (unsigned i = 0; i < 8; ++i) {
        // An empty octant gets no node, so lookups and neighbour searches must expect null
        // children.
        if (counts[i] == 0)
            continue;
        node->isLeaf = false;
        OctNode *child = new OctNode;
        node->children[i] = child;
        child->location = node->location;
        child->location.push_back(i);
        const Vec<3, float> offset(m_bbxOffsetTable[i][0], m_bbxOffsetTable[i][1], m_bbxOffsetTable[i][2]);
        // A parent edge of 8 moves the child's centre by 0.5 * 8 * 0.5 = 2 on each axis and gives
        // it an edge of 4.
        child->bound = cube(c + offset * m * 0.5f, m * 0.5f);

        OctPoint *child_points = points + offsets[i];
        const size_t child_count = counts[i];
        bool split = true;
        // A child whose points lie almost on a line is not split further: eigenvalues 10 and 0.05
        // give 0.995, above the limit of 0.99. Points with hardly any spread also end in a leaf.
        // The node passed to buildOctreeDF does not go through this test.
        if (m_checkLinearity) {
            double linearity = 0.0;
            if (linearity_of(child_points, child_count, axes, linearity)) {
                child->linearity = linearity;
                split = linearity >= 0.0 && linearity <= 0.99;
            } else {
                child->linearity = 0.0;
                split = false;
            }
        }
        // The child's scratch part has the same offset as its points, so the recursion cannot
        // touch the ranges of siblings still waiting.
        if (split && !isStopCell(child->bound, depth + 1, child_count))
            splitRange(child, child->bound, depth + 1, child_points, child_count, scratch + offsets[i], axes);
        else
            child->points.assign(child_points, child_points + child_count);
    }
}

size_t Octree::getLeafNodeProperty() const {
    if (m_root == nullptr)
        return 0;
    size_t leaves = 0;
    std::vector<const OctNode *> stack{m_root};
    while (!stack.empty()) {
        const OctNode *node = stack.back();
        stack.pop_back();
        if (node->isLeaf) {
            ++leaves;
            continue;
        }
        for (const OctNode *child : node->children)
            if (child != nullptr)
                stack.push_back(child);
    }
    return leaves;
}

// Appends eight corners and twelve index pairs per leaf. The indices count from 0 in each call, so
// vertices must be empty on entry for them to match.
size_t Octree::getLeafVoxelBbox(std::vector<Vec<3, float>> &vertices, std::vector<unsigned> &indices) const {
    if (m_root == nullptr)
        return 0;
    // Corner pairs: four edges along x, then four along y, then four along z. Corners 0 to 3 lie
    // at the upper z, unlike octants 0 to 3.
    static const unsigned edges[24] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 4, 6, 1, 3, 5, 7, 0, 4, 2, 6, 1, 5, 3, 7};
    size_t leaves = 0;
    // Depth first, children in octant order.
    std::vector<const OctNode *> stack{m_root};
    while (!stack.empty()) {
        const OctNode *node = stack.back();
        stack.pop_back();
        if (!node->isLeaf) {
            // Pushed in reverse, since the stack returns the last one first.
            for (int i = 7; i >= 0; --i)
                if (node->children[i] != nullptr)
                    stack.push_back(node->children[i]);
            continue;
        }
        const Vec<3, float> &lo = node->bound.min_point();
        const Vec<3, float> &hi = node->bound.max_point();
        vertices.emplace_back(lo.x, lo.y, hi.z);
        vertices.emplace_back(hi.x, lo.y, hi.z);
        vertices.emplace_back(lo.x, hi.y, hi.z);
        vertices.emplace_back(hi.x, hi.y, hi.z);
        vertices.emplace_back(lo.x, lo.y, lo.z);
        vertices.emplace_back(hi.x, lo.y, lo.z);
        vertices.emplace_back(lo.x, hi.y, lo.z);
        vertices.emplace_back(hi.x, hi.y, lo.z);
        const unsigned base = static_cast<unsigned>(8 * leaves);
        for (unsigned e : edges)
            indices.push_back(base + e);
        ++leaves;
    }
    return leaves;
}

// Works on the node's own points, so after a build it is meant for leaves. A spread that is too
// small leaves value unchanged.
bool Octree::computeLinearity(OctNode *node, double &value) {
    if (node == nullptr)
        return false;
    PrincipalAxes<3, double> axes;
    double linearity = 0.0;
    if (!linearity_of(node->points.data(), node->points.size(), axes, linearity))
        return false;
    value = linearity;
    return linearity >= 0.0 && linearity <= 1.0;
}

Octree::OctNode *Octree::getOctNode(std::vector<unsigned> code) const {
    if (m_root == nullptr || code.empty() || code[0] != 0)
        return nullptr;
    OctNode *node = m_root;
    for (size_t k = 1; k < code.size(); ++k) {
        // A code that goes on below a leaf resolves to that leaf. This is how a search finds a
        // larger neighbour: {0, 3, 5} gives {0, 3} when that node is a leaf.
        if (node->isLeaf)
            return node;
        if (code[k] > 7)
            return nullptr;
        node = node->children[code[k]];
        if (node == nullptr)
            return nullptr;
    }
    return node;
}

// Works like a subtraction or addition with carry, from the last digit towards the root. In
// direction 4, up in x, {0, 0, 1} becomes {0, 1, 0}: the last digit flips to 0 and carries, the
// middle one flips to 1 and ends the walk. A step out of the root changes the first digit from 0,
// so the call succeeds but getOctNode then returns null.
bool Octree::getNeighbourCell(unsigned direction, const std::vector<unsigned> &code,
                              std::vector<unsigned> &neighbour) const {
    if (direction > 25 || code.empty())
        return false;
    const NeighbourTables &tables = neighbour_tables();
    std::vector<unsigned> result(code);
    unsigned d = direction;
    for (size_t k = code.size(); k-- > 0;) {
        const unsigned element = code[k];
        if (element > 7)
            return false;
        result[k] = tables.octant[element][d];
        d = tables.carry[element][d];
        // The digits nearer the root are already right, as result began as a copy of code.
        if (d == kNoCarry)
            break;
    }
    neighbour.swap(result);
    return true;
}

// Tells whether b, a cell at least as large as a, shares a face with it. The edge and vertex
// searches use this to drop a large leaf that their diagonal step reaches although it already
// touches the query cell by a face.
bool Octree::isLowerFaceNeighbour(std::vector<unsigned> a, std::vector<unsigned> b) const {
    if (a.size() < b.size())
        return false;
    // Cuts a down to its ancestor of b's size, so that both codes are compared at one level.
    a.resize(b.size());
    std::vector<unsigned> cell;
    for (unsigned direction = 0; direction < 6; ++direction) {
        if (!getNeighbourCell(direction, a, cell))
            continue;
        const OctNode *node = getOctNode(cell);
        if (node != nullptr && node->location == b)
            return true;
    }
    return false;
}

// The direction is the one that led from the query cell to this node. The same four children face
// back at each level, so the recursion collects the leaves along that side. Results are appended,
// which lets a search gather several directions.
bool Octree::getFaceNeighbours(OctNode *node, unsigned direction, std::vector<OctNode *> &found) const {
    if (node == nullptr || direction > 5)
        return false;
    if (node->isLeaf) {
        found.push_back(node);
        return true;
    }
    for (unsigned child : kFaceChildren[direction])
        if (node->children[child] != nullptr)
            getFaceNeighbours(node->children[child], direction, found);
    return true;
}

// The edge number is the direction minus 6; two children touch the shared edge at each level.
bool Octree::getEdgeNeighbours(OctNode *node, unsigned edge, std::vector<OctNode *> &found) const {
    if (node == nullptr || edge > 11)
        return false;
    if (node->isLeaf) {
        found.push_back(node);
        return true;
    }
    for (unsigned child : kEdgeChildren[edge])
        if (node->children[child] != nullptr)
            getEdgeNeighbours(node->children[child], edge, found);
    return true;
}

// One child per level touches the shared corner, so a call adds at most one leaf.
bool Octree::getVertexNeighbours(OctNode *node, unsigned vertex, std::vector<OctNode *> &found) const {
    if (node == nullptr || vertex > 7)
        return false;
    if (node->isLeaf) {
        found.push_back(node);
        return true;
    }
    OctNode *child = node->children[kVertexChild[vertex]];
    if (child != nullptr)
        getVertexNeighbours(child, vertex, found);
    return true;
}

// The leaves found may be larger than, equal to or smaller than the query cell. True with an empty
// list means that the code is valid but has no occupied neighbour; false means that the code leads
// to no node. The tree keeps ownership of the returned nodes.
bool Octree::searchFaceNeighbours(const std::vector<unsigned> &code, std::vector<OctNode *> &found) const {
    found.clear();
    if (getOctNode(code) == nullptr)
        return false;
    std::vector<unsigned> cell;
    for (unsigned direction = 0; direction < 6; ++direction) {
        if (!getNeighbourCell(direction, code, cell))
            continue;
        OctNode *node = getOctNode(cell);
        if (node == nullptr)
            continue;
        if (node->isLeaf)
            found.push_back(node);
        else
            getFaceNeighbours(node, direction, found);
    }
    return true;
}

bool Octree::searchEdgeNeighbours(const std::vector<unsigned> &code, std::vector<OctNode *> &found) const {
    found.clear();
    if (getOctNode(code) == nullptr)
        return false;
    std::vector<unsigned> cell;
    for (unsigned direction = 6; direction < 18; ++direction) {
        if (!getNeighbourCell(direction, code, cell))
            continue;
        OctNode *node = getOctNode(cell);
        // A leaf that shares a face with the query cell is left to searchFaceNeighbours.
        if (node == nullptr || isLowerFaceNeighbour(code, node->location))
            continue;
        if (node->isLeaf)
            found.push_back(node);
        else
            getEdgeNeighbours(node, direction - 6, found);
    }
    return true;
}

bool Octree::searchVertexNeighbours(const std::vector<unsigned> &code, std::vector<OctNode *> &found) const {
    found.clear();
    if (getOctNode(code) == nullptr)
        return false;
    std::vector<unsigned> cell;
    for (unsigned direction = 18; direction < 26; ++direction) {
        if (!getNeighbourCell(direction, code, cell))
            continue;
        OctNode *node = getOctNode(cell);
        if (node == nullptr || isLowerFaceNeighbour(code, node->location))
            continue;
        if (node->isLeaf) {
            found.push_back(node);
            continue;
        }
        // Takes the first step down here; getVertexNeighbours then follows the same corner to a
        // leaf.
        OctNode *child = node->children[kVertexChild[direction - 18]];
        if (child != nullptr)
            getVertexNeighbours(child, direction - 18, found);
    }
    return true;
}

} // namespace tq
