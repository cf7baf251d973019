// A square of half size `radius` in the plane of the point's normal (facing the eye when the point has no
// normal); the fragments keep the inscribed disc. DataOut's colour member is set by the caller.
uniform mat4 MVP;
uniform float radius;
uniform vec3 wCamPos;

#include ../common/clipping_points.glsl

void emit_disc(vec3 center, vec3 normal) {
    vec3 n = length(normal) > 1e-12 ? normalize(normal) : normalize(wCamPos - center);
    vec3 helper = abs(n.x) < 0.9 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
    vec3 u = normalize(cross(n, helper));
    vec3 v = cross(n, u);
    const vec2 corners[4] = vec2[](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, 1.0));
    for (int i = 0; i < 4; ++i) {
        vec4 world = vec4(center + (u * corners[i].x + v * corners[i].y) * radius, 1.0);
        DataOut.normal = n;
        DataOut.position = world.xyz;
        DataOut.local = corners[i];
        gl_Position = MVP * world;
        gl_PrimitiveID = gl_PrimitiveIDIn;
        clip_world_position(world);
        EmitVertex();
    }
    EndPrimitive();
}
