#include <tavmar/algorithm/shape_detection/score_visitor.h>

#include <tavmar/algorithm/shape_detection/plane.h>

namespace shape_detection {

template <class Tree> void ScorePrimitiveShapeVisitor<Tree>::VisitPlane(const PlanePrimitiveShape &shape) {
    Walk(shape.Internal());
}

template <class Tree> void ScorePrimitiveShapeVisitor<Tree>::VisitSphere(const SpherePrimitiveShape &) {}
template <class Tree> void ScorePrimitiveShapeVisitor<Tree>::VisitCylinder(const CylinderPrimitiveShape &) {}
template <class Tree> void ScorePrimitiveShapeVisitor<Tree>::VisitCone(const ConePrimitiveShape &) {}
template <class Tree> void ScorePrimitiveShapeVisitor<Tree>::VisitTorus(const TorusPrimitiveShape &) {}

template class ScorePrimitiveShapeVisitor<GfxTL::GlobalTree>;
template class ScorePrimitiveShapeVisitor<GfxTL::SubsetTree>;

} // namespace shape_detection
