/*
 * Scores one shape against one tree. The caller sets the tree and the output list, then passes the
 * visitor to the shape's Accept; the matching visit method calls Walk, which descends from the
 * root and tests points at the leaves. The claim table is only read here, so points claimed after
 * the tree was built drop out without a rebuild.
 */
#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_SCORE_VISITOR_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_SCORE_VISITOR_H

// Collects the unclaimed points of a tree that are compatible with a shape: distance below maxDistance and
// |surface normal . point normal| >= minNormalCosine (orientation ignored). Reports positions in the engine
// PointCloud, not source indices. Walks only into cells whose sphere, widened by maxDistance, meets the
// surface.

#include <cmath>

#include <tavmar/algorithm/export.h>
#include <tavmar/algorithm/shape_detection/octree.h>
#include <tavmar/algorithm/shape_detection/primitive_shape.h>

namespace shape_detection {

using IndexList = MiscLib::RefCounted<MiscLib::Vector<std::size_t>>;

template <class Tree> class ScorePrimitiveShapeVisitor : public PrimitiveShapeVisitor {
public:
    ScorePrimitiveShapeVisitor(float maxDistance, float minNormalCosine, const MiscLib::Vector<int> *shapeIndex)
        : maxDistance_(maxDistance), minNormalCosine_(minNormalCosine), shapeIndex_(shapeIndex) {}

    // May be null, or a tree without a root; Walk then reports nothing.
    void SetTree(const Tree *tree) { tree_ = tree; }
    // The list is appended to and never cleared here, so visiting several trees in turn
    // accumulates their points. It must be set before a visit, since the leaf loop does not check
    // it.
    void SetIndices(MiscLib::Vector<std::size_t> *indices) { indices_ = indices; }
    float MaxDistance() const { return maxDistance_; }

    void VisitTorus(const TorusPrimitiveShape &shape) override;
    void VisitCone(const ConePrimitiveShape &shape) override;
    void VisitCylinder(const CylinderPrimitiveShape &shape) override;
    void VisitSphere(const SpherePrimitiveShape &shape) override;
    void VisitPlane(const PlanePrimitiveShape &shape) override;

    // Geom: float Distance(p) (unsigned) and float DistanceAndNormal(p, Vec3f *normal).
    template <class Geom> void Walk(const Geom &geom) {
        if (tree_ && tree_->root)
            WalkCell(tree_->root, geom);
    }

private:
    template <class Geom> void WalkCell(const GfxTL::AACubeTreeCell *cell, const Geom &geom) {
        if (!cell->IsLeaf()) {
            // By the triangle inequality, a point in the cell is at most radius nearer to the
            // surface than the centre is. With radius 2 and maxDistance 0.5, a centre 2.6 away
            // leaves at least 0.6, so the whole subtree is skipped.
            for (const GfxTL::AACubeTreeCell *child : cell->children)
                if (GfxTL::IsRealChild(child) && geom.Distance(child->center) < child->radius + maxDistance_)
                    WalkCell(child, geom);
            return;
        }
        for (std::size_t i = cell->begin; i < cell->end; ++i) {
            const std::size_t index = tree_->PointIndex(i);
            // -1 marks an unclaimed point. Testing it first saves the distance computation for
            // points that already belong to a shape.
            if ((*shapeIndex_)[index] != -1)
                continue;
            const Point &p = tree_->PointAt(i);
            Vec3f n;
            const float d = geom.DistanceAndNormal(p.position, &n);
            // The distance limit is exclusive and the cosine limit inclusive. A NaN in either
            // value fails its comparison, so the point is left out.
            if (d < maxDistance_ && std::abs(Dot(n, p.normal)) >= minNormalCosine_)
                indices_->push_back(index);
        }
    }

    float maxDistance_;
    float minNormalCosine_;
    const Tree *tree_ = nullptr;
    MiscLib::Vector<std::size_t> *indices_ = nullptr;
    // Indexed by PointCloud position, so it must cover each position the trees refer to. It is not
    // owned and must outlive the visitor.
    const MiscLib::Vector<int> *shapeIndex_;
};

extern template class TAV_ALGORITHM_EXPORT ScorePrimitiveShapeVisitor<GfxTL::GlobalTree>;
extern template class TAV_ALGORITHM_EXPORT ScorePrimitiveShapeVisitor<GfxTL::SubsetTree>;

using GlobalScoreVisitor = ScorePrimitiveShapeVisitor<GfxTL::GlobalTree>;
using SubsetScoreVisitor = ScorePrimitiveShapeVisitor<GfxTL::SubsetTree>;

} // namespace shape_detection

#endif
