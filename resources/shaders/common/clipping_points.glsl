// Clip distances of a world position against the clipping plane (positive: kept). Vertex or geometry stage of
// programs that never drop whole primitives.
uniform bool clippingPlaneEnabled;
uniform bool crossSectionEnabled;
uniform vec4 clippingPlane0;
uniform vec4 clippingPlane1;

void clip_world_position(vec4 world) {
    if (clippingPlaneEnabled) {
        gl_ClipDistance[0] = dot(world, clippingPlane0);
        gl_ClipDistance[1] = crossSectionEnabled ? dot(world, clippingPlane1) : 1.0;
    } else {
        gl_ClipDistance[0] = 1.0;
        gl_ClipDistance[1] = 1.0;
    }
}
