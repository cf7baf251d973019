// The clipping test of a world position in the fragment stage, for impostors whose surface is found per
// fragment.
uniform bool clippingPlaneEnabled;
uniform bool crossSectionEnabled;
uniform vec4 clippingPlane0;
uniform vec4 clippingPlane1;

bool clipped_away(vec3 world) {
    if (!clippingPlaneEnabled)
        return false;
    if (dot(vec4(world, 1.0), clippingPlane0) < 0.0)
        return true;
    return crossSectionEnabled && dot(vec4(world, 1.0), clippingPlane1) < 0.0;
}
