#version 430 core
// One-pixel lines coloured by texture coordinates.
in vec3 vtx_position;
in vec2 vtx_texcoord;

uniform mat4 MVP;
uniform mat4 MANIP;

out Data {
    vec2 texcoord;
    float removed;
} DataOut;

#include ../common/clipping.glsl

void main() {
    vec4 world = MANIP * vec4(vtx_position, 1.0);
    DataOut.texcoord = vtx_texcoord;
    DataOut.removed = removed_side(world);
    clip_world_position(world);
    gl_Position = MVP * world;
}
