#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_OCTREE_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_OCTREE_H

// Axis-aligned cube octrees over the engine's points. The global tree orders an index array that the
// detector owns (never the points); a subset tree orders the points of its own range of the PointCloud in
// place. Both are built over the same root cube in one detection, so equal octant paths cover equal cubes.
// A tree owns its cells, not its data: the index array and points must outlive it.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include <tavmar/algorithm/export.h>
#include <tavmar/algorithm/shape_detection/basics.h>

namespace shape_detection {

namespace GfxTL {

struct TAV_ALGORITHM_EXPORT AACubeTreeCell {
    AACubeTreeCell() = default;
    AACubeTreeCell(const AACubeTreeCell &) = delete;
    AACubeTreeCell &operator=(const AACubeTreeCell &) = delete;
    ~AACubeTreeCell();
    std::size_t Size() const { return end - begin; }
    bool IsLeaf() const { return children[0] == nullptr; }
    // Deletes the real children and makes the cell a leaf.
    void DeleteChildren();

    std::size_t begin = 0, end = 0;
    Vec3f center;
    std::size_t level = 0;
    float radius = 0.0f;
    // By octant 4 (x > centre) + 2 (y > centre) + (z > centre); null, a real child or the marker.
    AACubeTreeCell *children[8] = {};
};

// The marker of an empty first slot of an inner cell; never dereferenced.
inline AACubeTreeCell *Marker() {
    return reinterpret_cast<AACubeTreeCell *>(std::uintptr_t(1));
}
inline bool IsRealChild(const AACubeTreeCell *c) {
    return c != nullptr && c != Marker();
}

// Data of the global tree: entries [0, size) of an index array naming points.
class IndexedDataKernel {
public:
    std::size_t *indexBegin = nullptr;
    std::size_t *indexEnd = nullptr;
    const Point *points = nullptr;

    std::size_t DataBegin() const { return 0; }
    std::size_t DataEnd() const { return static_cast<std::size_t>(indexEnd - indexBegin); }
    std::size_t PointIndex(std::size_t i) const { return indexBegin[i]; }
    const Vec3f &Position(std::size_t i) const { return points[indexBegin[i]].position; }
    const Point &PointAt(std::size_t i) const { return points[indexBegin[i]]; }
    void SwapData(std::size_t i, std::size_t j) { std::swap(indexBegin[i], indexBegin[j]); }
};

// Data of a subset tree: the points [rangeBegin, rangeEnd) of the cloud itself; an attached permutation is
// swapped along with the points.
class RangeDataKernel {
public:
    PointCloud *cloud = nullptr;
    std::size_t rangeBegin = 0, rangeEnd = 0;
    MiscLib::Vector<std::size_t> *permutation = nullptr;

    std::size_t DataBegin() const { return rangeBegin; }
    std::size_t DataEnd() const { return rangeEnd; }
    std::size_t PointIndex(std::size_t i) const { return i; }
    const Vec3f &Position(std::size_t i) const { return (*cloud)[i].position; }
    const Point &PointAt(std::size_t i) const { return (*cloud)[i]; }
    void SwapData(std::size_t i, std::size_t j) {
        cloud->swap(i, j);
        if (permutation)
            std::swap((*permutation)[i], (*permutation)[j]);
    }
};

template <class Kernel> class AACubeTree : public Kernel {
public:
    AACubeTree() = default;
    AACubeTree(const AACubeTree &) = delete;
    AACubeTree &operator=(const AACubeTree &) = delete;
    virtual ~AACubeTree() { Clear(); }
    virtual void Clear() {
        delete root;
        root = nullptr;
    }

    // Deletes any cells and builds the tree over the kernel's data, reordering it.
    void Build(const Vec3f &cubeMinimum, float cubeSideLength);
    // From the root, descends toward p while the cell has children, its level differs from targetLevel and
    // the child in p's octant is real and holds at least minPoints.
    const AACubeTreeCell *DescendToSampleCell(const Vec3f &p, std::size_t targetLevel, std::size_t minPoints) const;
    // Largest depth of any cell; 0 without a root.
    std::size_t DeepestLevel() const;
    // After compaction: recomputes the ranges under child octant of cell from the running position; the
    // box is (boxMin, boxMax] per axis. Returns the deepest level kept below.
    std::size_t RebuildSubtree(AACubeTreeCell *cell, unsigned octant, const Vec3f &boxMin, const Vec3f &boxMax,
                               std::size_t &position);
    // Sets the root range to [DataBegin, DataEnd) and rebuilds the tree under it; returns the deepest level.
    std::size_t RebuildFromRoot();

    AACubeTreeCell *root = nullptr;
    Vec3f cubeMin;
    float cubeSide = 0.0f;
    unsigned bucketSize = 20;
    unsigned maxLevel = 10;

private:
    std::size_t Partition(std::size_t begin, std::size_t end, int axis, float split);
    std::size_t RebuildCell(AACubeTreeCell *c, const Vec3f &boxMin, const Vec3f &boxMax, std::size_t &position);
};

extern template class TAV_ALGORITHM_EXPORT AACubeTree<IndexedDataKernel>;
extern template class TAV_ALGORITHM_EXPORT AACubeTree<RangeDataKernel>;

using GlobalTree = AACubeTree<IndexedDataKernel>;
using SubsetTree = AACubeTree<RangeDataKernel>;

} // namespace GfxTL

} // namespace shape_detection

#endif
