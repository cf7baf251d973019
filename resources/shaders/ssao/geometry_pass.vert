#version 430 core
// Ambient occlusion, geometry buffer: camera-space position and normal of the models' points and triangles,
// each model moved by its manipulator ("MANIP").
layout(location = 0) in vec3 vtx_position;
layout(location = 2) in vec3 vtx_normal;

uniform mat4 MV;
uniform mat3 invMV; // normal matrix of MV
uniform mat4 PROJ;
uniform mat4 MANIP;
uniform mat3 NORMAL; // normal matrix of MANIP

out Data {
    vec3 position;
    vec3 normal;
    float removed;
} DataOut;

#include ../common/clipping.glsl

void main() {
    vec4 world = MANIP * vec4(vtx_position, 1.0);
    vec4 view = MV * world;
    DataOut.position = view.xyz;
    DataOut.normal = invMV * (NORMAL * vtx_normal);
    DataOut.removed = removed_side(world);
    clip_world_position(world);
    gl_Position = PROJ * view;
}
