#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_SIMPLER_SHAPES_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_SIMPLER_SHAPES_H

// Simpler shapes that describe a shape's patch: fitted to 25 surface points of a 5 x 5 grid over its
// parameter extent and kept when every grid point lies within maxDistance.

#include <tavmar/algorithm/shape_detection/primitive_shape.h>

namespace shape_detection {

using ShapeRefs = MiscLib::Vector<MiscLib::RefCountPtr<PrimitiveShape>>;

// 25 positions (entry 5 i + j at (u_i, v_j)) followed by their 25 normals.
void SampleParameterGrid(const PrimitiveShape &shape, const ParameterExtent &extent, MiscLib::Vector<Vec3f> *samples);
void AppendConeIfClose(const MiscLib::Vector<Vec3f> &samples, float maxDistance, ShapeRefs *out);
void AppendCylinderIfClose(const MiscLib::Vector<Vec3f> &samples, float maxDistance, ShapeRefs *out);
void AppendSphereIfClose(const MiscLib::Vector<Vec3f> &samples, float maxDistance, ShapeRefs *out);
void AppendPlaneIfClose(const MiscLib::Vector<Vec3f> &samples, float maxDistance, ShapeRefs *out);

} // namespace shape_detection

#endif
