#version 430 core
// Plain points coloured by texture coordinates (a colour map or an image).
in vec3 vtx_position;
in vec2 vtx_texcoord;
in vec3 vtx_normal;

uniform mat4 MVP;
uniform mat4 MANIP;
uniform mat3 NORMAL;

out Data {
    vec2 texcoord;
    vec3 normal;
    vec3 position;
} DataOut;

#include ../common/clipping_points.glsl

void main() {
    vec4 world = MANIP * vec4(vtx_position, 1.0);
    DataOut.texcoord = vtx_texcoord;
    DataOut.normal = NORMAL * vtx_normal;
    DataOut.position = world.xyz;
    clip_world_position(world);
    gl_Position = MVP * world;
}
