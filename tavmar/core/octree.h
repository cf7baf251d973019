#ifndef TAVMAR_CORE_OCTREE_H
#define TAVMAR_CORE_OCTREE_H

#include <cstddef>
#include <vector>

#include <tavmar/basic/box.h>
#include <tavmar/basic/vec.h>
#include <tavmar/core/export.h>

namespace tq {

class PointCloud;
template <int DIM, class FT> class PrincipalAxes;

// A point octree: the points sit in a cubic root cell that is split depth first into octants until a stop
// rule holds (depth, cell size, points per cell) and, optionally, while the cell's points are not line-like.
// Octant index: bit 0 for the upper half in x, bit 1 in y, bit 2 in z; a point on a dividing plane belongs to
// the lower half. A node's location code lists the child indices from the root ({0}) down.
// Build once: initializePoints, setParameters (and the public options), initializeRootNode, buildOctreeDF.
// Not thread-safe.
class TAV_CORE_EXPORT Octree {
public:
    struct OctPoint {
        Vec<3, float> point;
        // The octant the point fell into at the last split of a cell holding it; 0 until then.
        unsigned code = 0;
        // Position in the octree's point list.
        int index = 0;
    };

    struct TAV_CORE_EXPORT OctNode {
        OctNode() = default;
        ~OctNode();
        OctNode(const OctNode &) = delete;
        OctNode &operator=(const OctNode &) = delete;

        bool isLeaf = true;
        double linearity = 0.0;
        // The points in the cell; emptied once the node has been split.
        std::vector<OctPoint> points;
        std::vector<unsigned> location;
        // The cell (a cube).
        GenericBox<3, float> bound;
        // Owned; null where the octant held no point.
        OctNode *children[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    };

    Octree() = default;
    ~Octree();
    Octree(const Octree &) = delete;
    Octree &operator=(const Octree &) = delete;

    // Appends the points (index counting from 0 within this call); returns the number of points held.
    size_t initializePoints(const std::vector<Vec<3, float>> &points);
    // The cloud's "v:point" in index order, deleted points skipped.
    size_t initializePoints(const PointCloud *cloud);

    void setParameters(float minNodeSize, unsigned maxDepth, unsigned maxLeafPoints);

    // Replaces the tree by a root holding all points, its cell from computeRootNodeBound(); nothing without
    // points.
    void initializeRootNode();
    // The cube centred on the points' bounding box, of edge m_rootSize (> 0) or the largest extent.
    GenericBox<3, float> computeRootNodeBound();

    // Splits node (cell box, at depth) recursively; false only for a null node. Call with the root, its
    // bound and 0.
    bool buildOctreeDF(OctNode *node, GenericBox<3, float> &box, unsigned depth);

    // The number of leaves (0 without a root).
    size_t getLeafNodeProperty() const;
    // Per leaf, depth first: 8 cell corners and 24 edge indices; returns the number of leaves.
    size_t getLeafVoxelBbox(std::vector<Vec<3, float>> &vertices, std::vector<unsigned> &indices) const;

protected:
    // The node of that location code; a leaf reached early ends the walk. Null without a root, for an empty
    // code, a first element other than 0 or a missing child.
    OctNode *getOctNode(std::vector<unsigned> code) const;

    // The leaves touching the cell code across its faces, edges or vertices; false for an empty code or a
    // cell that does not exist.
    bool searchFaceNeighbours(const std::vector<unsigned> &code, std::vector<OctNode *> &found) const;
    bool searchEdgeNeighbours(const std::vector<unsigned> &code, std::vector<OctNode *> &found) const;
    bool searchVertexNeighbours(const std::vector<unsigned> &code, std::vector<OctNode *> &found) const;

    std::vector<OctPoint> m_points;

public:
    OctNode *m_root = nullptr;

protected:
    float m_minNodeSize = 0.0f;
    unsigned m_maxDepth = 0;
    unsigned m_maxLeafPoints = 0;

public:
    // Split only cells that are not line-like.
    bool m_checkLinearity = true;
    // The edge of the root cube; 0 means the largest extent of the points.
    float m_rootSize = 0.0f;

private:
    friend struct OctreeInspector;

    bool computeLinearity(OctNode *node, double &value);
    // The same-sized cell next to code in direction (0..25); false for another direction or an empty code.
    bool getNeighbourCell(unsigned direction, const std::vector<unsigned> &code,
                          std::vector<unsigned> &neighbour) const;
    bool isLowerFaceNeighbour(std::vector<unsigned> a, std::vector<unsigned> b) const;
    bool getFaceNeighbours(OctNode *node, unsigned direction, std::vector<OctNode *> &found) const;
    bool getEdgeNeighbours(OctNode *node, unsigned edge, std::vector<OctNode *> &found) const;
    bool getVertexNeighbours(OctNode *node, unsigned vertex, std::vector<OctNode *> &found) const;

    bool isStopCell(const GenericBox<3, float> &box, unsigned depth, size_t point_count) const;
    void splitRange(OctNode *node, const GenericBox<3, float> &box, unsigned depth, OctPoint *points, size_t count,
                    OctPoint *scratch, PrincipalAxes<3, double> &axes);

    static const float m_bbxOffsetTable[8][3];
};

} // namespace tq

#endif
