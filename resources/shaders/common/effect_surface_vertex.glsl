// The surface vertex of the effects' programs: the drawables' attribute locations, world-space outputs for
// the fragment stage, clip distances against the clipping plane. gl_Position is invariant, so that passes
// over the same drawable produce identical depths.
layout(location = 0) in vec3 vtx_position;
layout(location = 1) in vec3 vtx_color;
layout(location = 2) in vec3 vtx_normal;
layout(location = 3) in vec2 vtx_texcoord;

uniform mat4 MVP;
uniform mat4 MANIP;
uniform mat3 NORMAL;
uniform bool per_vertex_color;
uniform vec4 default_color;

out Data {
    vec4 color;
    vec2 texcoord;
    vec3 normal;
    vec3 position;
    float removed;
} DataOut;

invariant gl_Position;

#include clipping.glsl

// Fills DataOut, the clip distances and gl_Position; returns the world position.
vec4 surface_vertex() {
    vec4 world = MANIP * vec4(vtx_position, 1.0);
    DataOut.color = per_vertex_color ? vec4(vtx_color, 1.0) : default_color;
    DataOut.texcoord = vtx_texcoord;
    DataOut.normal = NORMAL * vtx_normal;
    DataOut.position = world.xyz;
    DataOut.removed = removed_side(world);
    clip_world_position(world);
    gl_Position = MVP * world;
    return world;
}
