// Plain points are one fragment or a few: their colour is found once per point, here in the vertex stage
// (lighting, back side, selection and the highlighted range of point ids), and a point the clipping plane
// removes is moved out of the view volume instead of being cut.
uniform mat4 MVP;
uniform mat4 MANIP;
uniform mat3 NORMAL;
uniform bool lighting;
uniform bool two_sides_lighting;
uniform bool distinct_back_color;
uniform vec4 backside_color;
uniform vec4 wLightPos;
uniform vec3 wCamPos;

uniform bool clippingPlaneEnabled;
uniform bool crossSectionEnabled;
uniform vec4 clippingPlane0;
uniform vec4 clippingPlane1;

#include ../common/lighting.glsl
#include ../common/highlight_vertex.glsl

vec4 shade_point(vec4 color, vec3 normal, vec3 position) {
    if (!lighting)
        return color;
    vec3 N = normalize(NORMAL * normal);
    vec3 V = normalize(wCamPos - position);
    if (dot(N, V) < 0.0) {
        if (distinct_back_color)
            color = backside_color;
        if (two_sides_lighting)
            N = -N;
    }
    vec3 L = light_direction(wLightPos, position);
    return vec4(blinn_phong(color.rgb, N, L, V, two_sides_lighting), color.a);
}

// The point's colour and its clip position.
vec4 place_point(vec3 position, vec3 normal, vec4 color) {
    vec4 world = MANIP * vec4(position, 1.0);
    bool removed = clippingPlaneEnabled &&
                   (dot(world, clippingPlane0) < 0.0 || (crossSectionEnabled && dot(world, clippingPlane1) < 0.0));
    gl_Position = removed ? vec4(0.0, 0.0, 2.0, 1.0) : MVP * world;
    return shade_point(highlight_or(color), normal, world.xyz);
}
