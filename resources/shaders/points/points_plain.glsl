// Plain points are one fragment or a few: their colour is found once per point, here in the vertex stage
// (lighting, back side, selection and the highlighted range of point ids), and a point the clipping plane
// removes is moved out of the view volume instead of being cut.
//
// The drawable compiles the states it draws without out of the program (vertices are shaded on one thread
// under llvmpipe, and a branch on a uniform still costs there): NO_CLIPPING, NO_LIGHTING, NO_HIGHLIGHT (no
// range of ids; a selected drawable is still drawn in the highlight colour), and CONSTANT_COLOR, which
// leaves every point the same colour and passes none from vertex to fragment.
uniform mat4 MVP;
uniform mat4 MANIP;

#ifndef NO_CLIPPING
uniform bool clippingPlaneEnabled;
uniform bool crossSectionEnabled;
uniform vec4 clippingPlane0;
uniform vec4 clippingPlane1;
#endif

#ifndef NO_LIGHTING
uniform mat3 NORMAL;
uniform bool lighting;
uniform bool two_sides_lighting;
uniform bool distinct_back_color;
uniform vec4 backside_color;
uniform vec4 wLightPos;
uniform vec3 wCamPos;

#include ../common/lighting.glsl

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
#endif

#include ../common/highlight_vertex.glsl

// Sets the clip position; gives the world position.
vec4 place_position(vec3 position) {
    vec4 world = MANIP * vec4(position, 1.0);
#ifdef NO_CLIPPING
    gl_Position = MVP * world;
#else
    bool removed = clippingPlaneEnabled &&
                   (dot(world, clippingPlane0) < 0.0 || (crossSectionEnabled && dot(world, clippingPlane1) < 0.0));
    gl_Position = removed ? vec4(0.0, 0.0, 2.0, 1.0) : MVP * world;
#endif
    return world;
}

// The point's colour and its clip position.
vec4 place_point(vec3 position, vec3 normal, vec4 color) {
    vec4 world = place_position(position);
#ifdef NO_HIGHLIGHT
    color = selected ? highlight_color : color;
#else
    color = highlight_or(color);
#endif
#ifdef NO_LIGHTING
    return color;
#else
    return shade_point(color, normal, world.xyz);
#endif
}
