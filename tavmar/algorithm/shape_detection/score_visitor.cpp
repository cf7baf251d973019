/*
 * Each visit method hands the shape's own geometry to Walk, so the descent is compiled separately
 * for each geometry type and the choice of shape kind is made once per visit, not once per point.
 */
#include <tavmar/algorithm/shape_detection/score_visitor.h>

#include <tavmar/algorithm/shape_detection/cone_shape.h>
#include <tavmar/algorithm/shape_detection/cylinder_shape.h>
#include <tavmar/algorithm/shape_detection/plane.h>
#include <tavmar/algorithm/shape_detection/sphere_shape.h>
#include <tavmar/algorithm/shape_detection/torus_shape.h>

namespace shape_detection {

template <class Tree> void ScorePrimitiveShapeVisitor<Tree>::VisitPlane(const PlanePrimitiveShape &shape) {
    Walk(shape.Internal());
}

template <class Tree> void ScorePrimitiveShapeVisitor<Tree>::VisitSphere(const SpherePrimitiveShape &shape) {
    Walk(shape.Internal());
}

template <class Tree> void ScorePrimitiveShapeVisitor<Tree>::VisitCylinder(const CylinderPrimitiveShape &shape) {
    Walk(shape.Internal());
}

template <class Tree> void ScorePrimitiveShapeVisitor<Tree>::VisitCone(const ConePrimitiveShape &shape) {
    Walk(shape.Internal());
}

template <class Tree> void ScorePrimitiveShapeVisitor<Tree>::VisitTorus(const TorusPrimitiveShape &shape) {
    Walk(shape.Internal());
}

// The visit methods are defined in this file only, so these two instantiations supply them to
// other translation units. A further tree type needs its own line here, or its visit methods will
// not link.
template class ScorePrimitiveShapeVisitor<GfxTL::GlobalTree>;
template class ScorePrimitiveShapeVisitor<GfxTL::SubsetTree>;

} // namespace shape_detection
