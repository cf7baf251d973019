// Clip distances of a world position against the clipping plane (positive: kept). Vertex or geometry stage.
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

// How far a vertex lies on the removed side when whole primitives cut by the plane are dropped, else 0.
// Interpolated over a primitive it stays 0 only where every vertex is kept.
uniform bool planeClippingDiscard;

float removed_side(vec4 world) {
    if (!clippingPlaneEnabled || !planeClippingDiscard)
        return 0.0;
    return max(-dot(world, clippingPlane0), 0.0);
}
