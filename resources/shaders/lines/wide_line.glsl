// A quad of half width `radius` along the eye-space segment, facing the eye. A segment cut by the clipping
// plane is dropped whole when asked. The caller sets DataOut's attribute before each corner through
// set_attribute(end), end 0 or 1.
uniform mat4 PROJ;
uniform mat4 invMV;
uniform float radius;

#include ../common/clipping.glsl

void emit_wide_line(bool is_perspective) {
    vec3 a = gl_in[0].gl_Position.xyz;
    vec3 b = gl_in[1].gl_Position.xyz;
    if (removed_side(invMV * vec4(a, 1.0)) > 0.0 || removed_side(invMV * vec4(b, 1.0)) > 0.0)
        return;
    vec3 view = is_perspective ? normalize(a + b) : vec3(0.0, 0.0, -1.0);
    vec3 side = cross(b - a, view);
    if (dot(side, side) < 1e-20)
        side = vec3(1.0, 0.0, 0.0);
    side = normalize(side) * radius;
    const int ends[4] = int[](0, 0, 1, 1);
    const float signs[4] = float[](-1.0, 1.0, -1.0, 1.0);
    for (int i = 0; i < 4; ++i) {
        vec3 p = (ends[i] == 0 ? a : b) + side * signs[i];
        set_attribute(ends[i]);
        gl_Position = PROJ * vec4(p, 1.0);
        gl_PrimitiveID = gl_PrimitiveIDIn;
        clip_world_position(invMV * vec4(p, 1.0));
        EmitVertex();
    }
    EndPrimitive();
}
