/*
 * Builds an octree by reordering the points in place, so that each cell owns a contiguous range
 * and its children split that range in octant order. Build creates the cells from the root down,
 * and DescendToSampleCell walks from the root to the cell around a point. After points have been
 * dropped from the data, the rebuild methods walk the same cells in the same order and only
 * reassign their ranges. They never move points, so the remaining ones must still be in the cell
 * order that Build produced.
 */
#include <tavmar/algorithm/shape_detection/octree.h>

#include <algorithm>

namespace shape_detection {
namespace GfxTL {

namespace {

constexpr float kSqrt3 = 1.7320508f;

// Box of child octant of a cell with the given centre inside the box (boxMin, boxMax].
void ChildBox(unsigned octant, const Vec3f &center, const Vec3f &boxMin, const Vec3f &boxMax, Vec3f *childMin,
              Vec3f *childMax) {
    // Bit 2 of the octant stands for x, bit 1 for y and bit 0 for z. Octant 5 is binary 101: upper
    // x, lower y, upper z.
    for (unsigned axis = 0; axis < 3; ++axis) {
        const bool upper = (octant >> (2 - axis)) & 1u;
        (*childMin)[axis] = upper ? center[axis] : boxMin[axis];
        (*childMax)[axis] = upper ? boxMax[axis] : center[axis];
    }
}

} // namespace

// Deleting a cell deletes its whole subtree, as each child's destructor does the same in turn.
AACubeTreeCell::~AACubeTreeCell() {
    DeleteChildren();
}

// A slot may hold null or the shared marker besides a real cell, and only a real cell may be
// deleted. Afterwards every slot is null, as in a cell that was never split.
void AACubeTreeCell::DeleteChildren() {
    for (AACubeTreeCell *&child : children) {
        if (IsRealChild(child))
            delete child;
        child = nullptr;
    }
}

template <class Kernel>
std::size_t AACubeTree<Kernel>::Partition(std::size_t begin, std::size_t end, int axis, float split) {
    // Returns the index of the first point above split; a value equal to split goes to the lower
    // side. With split 2 the values 3, 1, 5, 2 become 2, 1, 5, 3 and the result is 2. An empty
    // range returns begin.
    std::size_t i = begin, j = end;
    while (true) {
        while (i < j && this->Position(i)[static_cast<std::size_t>(axis)] <= split)
            ++i;
        while (i<j &&this->Position(j - 1)[static_cast<std::size_t>(axis)]> split)
            --j;
        if (i >= j)
            return i;
        this->SwapData(i, j - 1);
        ++i;
        --j;
    }
}

template <class Kernel> void AACubeTree<Kernel>::Build(const Vec3f &cubeMinimum, float cubeSideLength) {
    Clear();
    cubeMin = cubeMinimum;
    cubeSide = cubeSideLength;
    root = new AACubeTreeCell;
    root->begin = this->DataBegin();
    root->end = this->DataEnd();
    root->center = cubeMin + Vec3f(cubeSide, cubeSide, cubeSide) * 0.5f;
    root->level = 0;
    // Half the diagonal of the cube, so a sphere of this radius around the centre encloses the
    // cell.
    root->radius = kSqrt3 * cubeSide * 0.5f;
    struct Entry {
        AACubeTreeCell *cell;
        unsigned next;
        bool split;
        Vec3f cubeMin;
        float side;
    };
    // An explicit stack replaces recursion. Each entry remembers the next octant to visit, so a
    // cell is resumed where it stopped once a child's subtree is done.
    std::vector<Entry> stack;
    stack.reserve(64);
    stack.push_back(Entry{root, 0, false, cubeMin, cubeSide});
    while (!stack.empty()) {
        Entry &top = stack.back();
        if (top.next == 8) {
            stack.pop_back();
            continue;
        }
        AACubeTreeCell *cell = top.cell;
        if (!top.split) {
            // The level limit is what ends the splitting when more than bucketSize points
            // coincide, since no split can separate them.
            if (cell->Size() <= bucketSize || cell->level >= maxLevel) {
                stack.pop_back();
                continue;
            }
            const Vec3f &c = cell->center;
            const std::size_t b = cell->begin, e = cell->end;
            // Splits by x, then each half by y, then each quarter by z. With x as the highest bit
            // this puts octant o at bounds[o] to bounds[o + 1]; octant 5, for example, starts at
            // the z split of m to m1.
            const std::size_t m = Partition(b, e, 0, c[0]);
            const std::size_t m0 = Partition(b, m, 1, c[1]);
            const std::size_t m1 = Partition(m, e, 1, c[1]);
            const std::size_t bounds[9] = {b, Partition(b, m0, 2, c[2]), m0, Partition(m0, m, 2, c[2]),
                                           m, Partition(m, m1, 2, c[2]), m1, Partition(m1, e, 2, c[2]),
                                           e};
            for (unsigned o = 0; o < 8; ++o) {
                if (bounds[o + 1] == bounds[o])
                    continue;
                auto *child = new AACubeTreeCell;
                child->begin = bounds[o];
                child->end = bounds[o + 1];
                cell->children[o] = child;
            }
            // A split cell never has null in slot 0, even if octant 0 is empty. This keeps it
            // distinct from an unsplit cell, whose slots are all null.
            if (cell->children[0] == nullptr)
                cell->children[0] = Marker();
            top.split = true;
        }
        unsigned o = top.next;
        while (o < 8 && !IsRealChild(cell->children[o]))
            ++o;
        if (o == 8) {
            stack.pop_back();
            continue;
        }
        // Has to be stored before push_back, which may reallocate the stack and leave top
        // dangling.
        top.next = o + 1;
        const float half = top.side * 0.5f;
        // With a cube from 0 to 8, octant 5 gets the corner (4,0,4) and side 4, so its centre is
        // (6,2,6) and its radius about 3.46.
        Vec3f childMin = top.cubeMin;
        if (o & 4u)
            childMin[0] += half;
        if (o & 2u)
            childMin[1] += half;
        if (o & 1u)
            childMin[2] += half;
        AACubeTreeCell *child = cell->children[o];
        // Centre, level and radius are filled in only when the child is reached; its range was set
        // when the parent was split.
        child->center = childMin + Vec3f(half, half, half) * 0.5f;
        child->level = cell->level + 1;
        child->radius = kSqrt3 * half * 0.5f;
        stack.push_back(Entry{child, 0, false, childMin, half});
    }
}

template <class Kernel>
const AACubeTreeCell *AACubeTree<Kernel>::DescendToSampleCell(const Vec3f &p, std::size_t targetLevel,
                                                              std::size_t minPoints) const {
    // Returns the deepest cell on the path that still meets the limits, or null without a root.
    // The root itself is not checked against minPoints.
    const AACubeTreeCell *cell = root;
    while (cell && !cell->IsLeaf() && cell->level != targetLevel) {
        // Strictly greater means upper, matching Partition, so a point on a dividing plane is
        // looked up in the half that stores it.
        const unsigned octant = (p[0] > cell->center[0] ? 4u : 0u) | (p[1] > cell->center[1] ? 2u : 0u) |
                                (p[2] > cell->center[2] ? 1u : 0u);
        const AACubeTreeCell *child = cell->children[octant];
        if (!IsRealChild(child) || child->Size() < minPoints)
            break;
        cell = child;
    }
    return cell;
}

template <class Kernel> std::size_t AACubeTree<Kernel>::DeepestLevel() const {
    if (!root)
        return 0;
    std::size_t deepest = 0;
    std::vector<std::pair<const AACubeTreeCell *, std::size_t>> stack{{root, 0}};
    while (!stack.empty()) {
        // Copies the entry, because pop_back destroys the original.
        const auto [cell, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        for (const AACubeTreeCell *child : cell->children)
            if (IsRealChild(child))
                stack.emplace_back(child, depth + 1);
    }
    return deepest;
}

template <class Kernel>
std::size_t AACubeTree<Kernel>::RebuildCell(AACubeTreeCell *c, const Vec3f &boxMin, const Vec3f &boxMax,
                                            std::size_t &position) {
    // position is a cursor shared by the whole walk: each leaf starts where the previous one ended
    // and advances it past its own points.
    const std::size_t start = position;
    const std::size_t dataEnd = this->DataEnd();
    if (c->IsLeaf()) {
        if (start >= dataEnd) {
            c->begin = c->end = start;
            return c->level;
        }
        const std::size_t oldSize = c->Size();
        std::size_t i = start;
        // A leaf can only shrink, so its old size caps the scan, and the first point outside its
        // box belongs to a later cell. A leaf of 5 that lost 2 and starts at 10 takes 10 to 12 and
        // leaves the cursor at 13.
        while (i < dataEnd && i - start < oldSize) {
            const Vec3f &p = this->Position(i);
            bool inside = true;
            for (std::size_t axis = 0; axis < 3; ++axis)
                inside = inside && p[axis] > boxMin[axis] && p[axis] <= boxMax[axis];
            if (!inside)
                break;
            ++i;
        }
        c->begin = start;
        c->end = i;
        position = i;
        return c->level;
    }
    std::size_t deepest = c->level;
    bool remaining = false;
    for (unsigned o = 0; o < 8; ++o) {
        AACubeTreeCell *&child = c->children[o];
        if (!IsRealChild(child))
            continue;
        Vec3f childMin, childMax;
        ChildBox(o, c->center, boxMin, boxMax, &childMin, &childMax);
        const std::size_t level = RebuildCell(child, childMin, childMax, position);
        if (child->Size() == 0) {
            delete child;
            // The marker replaces the deleted child instead of null, so slot 0 stays filled while
            // the cell counts as split.
            child = Marker();
        } else {
            remaining = true;
            deepest = std::max(deepest, level);
        }
    }
    c->begin = start;
    c->end = position;
    // A cell with fewer than bucketSize points becomes a leaf over the whole range just set. With
    // bucketSize 20, Build splits from 21 points, but here a split cell holding exactly 20 stays
    // split.
    if (remaining && c->Size() >= bucketSize)
        return deepest;
    c->DeleteChildren();
    return c->level;
}

template <class Kernel>
std::size_t AACubeTree<Kernel>::RebuildSubtree(AACubeTreeCell *cell, unsigned octant, const Vec3f &boxMin,
                                               const Vec3f &boxMax, std::size_t &position) {
    return RebuildCell(cell->children[octant], boxMin, boxMax, position);
}

template <class Kernel> std::size_t AACubeTree<Kernel>::RebuildFromRoot() {
    if (!root)
        return 0;
    root->begin = this->DataBegin();
    root->end = this->DataEnd();
    // Too few points for a split leave the root as a single leaf over all data. The explicit test
    // for zero also covers a bucketSize of 0.
    if (root->Size() == 0 || root->Size() < bucketSize) {
        root->DeleteChildren();
        return 0;
    }
    if (root->IsLeaf())
        return 0;
    // Boxes exclude their lower face, so a point on the lower boundary of the cube would fit no
    // cell. Infinite outer bounds keep such points; only the inner dividing planes matter.
    const float inf = std::numeric_limits<float>::infinity();
    const Vec3f low(-inf, -inf, -inf), high(inf, inf, inf);
    std::size_t position = root->begin;
    std::size_t deepest = 0;
    for (unsigned o = 0; o < 8; ++o) {
        if (!IsRealChild(root->children[o]))
            continue;
        Vec3f childMin, childMax;
        ChildBox(o, root->center, low, high, &childMin, &childMax);
        deepest = std::max(deepest, RebuildSubtree(root, o, childMin, childMax, position));
    }
    root->end = position;
    return deepest;
}

// The member definitions are in a source file, so other translation units can link only against
// kernels instantiated here; a further kernel needs its own line.
template class AACubeTree<IndexedDataKernel>;
template class AACubeTree<RangeDataKernel>;

} // namespace GfxTL
} // namespace shape_detection
