// The sphere's surface under a fragment of its billboard: the eye-space hit point and unit normal, with the
// fragment's depth written; false (the caller discards) when the ray misses or the point is clipped away.
uniform mat4 MV;
uniform mat4 PROJ;
uniform bool perspective;
uniform float sphere_radius;

#ifndef NO_CLIPPING
#include ../common/clipping_fragment.glsl
#endif

bool sphere_hit(vec3 c, vec3 point, vec3 world_center, out vec3 hit, out vec3 normal) {
    vec3 o = perspective ? vec3(0.0) : point;
    vec3 d = perspective ? normalize(point) : vec3(0.0, 0.0, -1.0);
    vec3 oc = o - c;
    float b = dot(oc, d);
    float h = b * b - (dot(oc, oc) - sphere_radius * sphere_radius);
    if (h < 0.0)
        return false;
    hit = o + d * (-b - sqrt(h));
    normal = (hit - c) / sphere_radius;
#ifndef NO_CLIPPING
    if (clippingPlaneEnabled && clipped_away(world_center + transpose(mat3(MV)) * (hit - c)))
        return false;
#endif
    vec4 clip = PROJ * vec4(hit, 1.0);
    float ndc_depth = clip.z / clip.w;
    gl_FragDepth = (gl_DepthRange.diff * ndc_depth + gl_DepthRange.near + gl_DepthRange.far) * 0.5;
    return true;
}

#ifdef ORTHOGRAPHIC
// The same in an orthographic view, from the fragment's offset q from the centre across the view, in sphere
// radii; the projection has w = 1.
bool orthographic_hit(vec2 q, vec3 c, vec3 world_center, out vec3 hit, out vec3 normal) {
    float r2 = dot(q, q);
    if (r2 > 1.0)
        return false;
    normal = vec3(q, sqrt(1.0 - r2));
    hit = c + normal * sphere_radius;
#ifndef NO_CLIPPING
    if (clippingPlaneEnabled && clipped_away(world_center + transpose(mat3(MV)) * (hit - c)))
        return false;
#endif
    float ndc_depth = (PROJ * vec4(hit, 1.0)).z;
    gl_FragDepth = (gl_DepthRange.diff * ndc_depth + gl_DepthRange.near + gl_DepthRange.far) * 0.5;
    return true;
}
#endif
