#version 430 core
// One-pixel lines with a uniform or per-vertex colour.
in vec3 vtx_position;
in vec3 vtx_color;

uniform mat4 MVP;
uniform mat4 MANIP;
uniform bool per_vertex_color;
uniform vec4 default_color;

out Data {
    vec4 color;
    float removed;
} DataOut;

#include ../common/clipping.glsl

void main() {
    vec4 world = MANIP * vec4(vtx_position, 1.0);
    DataOut.color = per_vertex_color ? vec4(vtx_color, 1.0) : default_color;
    DataOut.removed = removed_side(world);
    clip_world_position(world);
    gl_Position = MVP * world;
}
