// A cylinder (or a cone from the first end point to the second) of radius `radius` around the eye-space
// segment, as a strip of 12 sides. A segment cut by the clipping plane is dropped whole when asked. The caller
// sets DataOut's attribute before each corner through set_attribute(end), end 0 or 1.
uniform mat4 PROJ;
uniform mat4 invMV;
uniform float radius;

#include ../common/clipping.glsl

void emit_corner(vec3 p, vec3 normal, int end) {
    set_attribute(end);
    DataOut.position = p;
    DataOut.normal = normal;
    gl_Position = PROJ * vec4(p, 1.0);
    gl_PrimitiveID = gl_PrimitiveIDIn;
    clip_world_position(invMV * vec4(p, 1.0));
    EmitVertex();
}

void emit_tube(bool cone) {
    const int sides = 12;
    vec3 a = gl_in[0].gl_Position.xyz;
    vec3 b = gl_in[1].gl_Position.xyz;
    if (removed_side(invMV * vec4(a, 1.0)) > 0.0 || removed_side(invMV * vec4(b, 1.0)) > 0.0)
        return;
    vec3 d = b - a;
    float len = length(d);
    if (len < 1e-12)
        return;
    d /= len;
    vec3 helper = abs(d.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
    vec3 u = normalize(cross(d, helper));
    vec3 v = cross(d, u);
    for (int i = 0; i <= sides; ++i) {
        float angle = 6.28318530718 * float(i) / float(sides);
        vec3 s = u * cos(angle) + v * sin(angle);
        vec3 normal = cone ? normalize(s * len + d * radius) : s;
        emit_corner(a + s * radius, normal, 0);
        emit_corner(cone ? b : b + s * radius, normal, 1);
    }
    EndPrimitive();
}
