#version 430 core
// Plain points with a uniform or per-vertex colour.
in vec3 vtx_position;
in vec3 vtx_color;
in vec3 vtx_normal;

uniform mat4 MVP;
uniform mat4 MANIP;
uniform mat3 NORMAL;
uniform bool per_vertex_color;
uniform vec4 default_color;

out Data {
    vec4 color;
    vec3 normal;
    vec3 position;
} DataOut;

#include ../common/clipping_points.glsl

void main() {
    vec4 world = MANIP * vec4(vtx_position, 1.0);
    DataOut.color = per_vertex_color ? vec4(vtx_color, 1.0) : default_color;
    DataOut.normal = NORMAL * vtx_normal;
    DataOut.position = world.xyz;
    clip_world_position(world);
    gl_Position = MVP * world;
}
