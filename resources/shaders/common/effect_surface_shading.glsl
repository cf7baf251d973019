// The fragment side of the effects' surface programs without the light: the interpolated vertex data and
// Blinn-Phong lighting in world space towards a given light direction.
in Data {
    vec4 color;
    vec2 texcoord;
    vec3 normal;
    vec3 position;
    float removed;
} DataIn;

uniform vec3 wCamPos;
uniform bool smooth_shading;

#include lighting.glsl
#include selection.glsl

// The unit normal of the fragment, facing the viewer where two_sides asks for it or the back is seen; flat
// shading, and smooth shading without normals, take the face normal.
vec3 shading_normal(bool two_sides) {
    vec3 N = DataIn.normal;
    if (!smooth_shading || dot(N, N) < 1e-24)
        N = cross(dFdx(DataIn.position), dFdy(DataIn.position));
    N = normalize(N);
    vec3 V = normalize(wCamPos - DataIn.position);
    if (dot(N, V) < 0.0 && (two_sides || !gl_FrontFacing))
        N = -N;
    return N;
}

// The colour lit from direction L (unit, towards the light). With two_sides the back is lit as the front.
vec3 lit_color_towards(vec3 color, vec3 L, bool two_sides) {
    vec3 V = normalize(wCamPos - DataIn.position);
    return blinn_phong(color, shading_normal(two_sides), L, V, two_sides);
}
