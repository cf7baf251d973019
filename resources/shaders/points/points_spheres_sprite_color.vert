#version 430 core
// Spheres as point sprites sized in the vertex stage.
in vec3 vtx_position;
in vec3 vtx_color;

uniform mat4 MV;
uniform mat4 PROJ;
uniform mat4 MANIP;
uniform bool perspective;
uniform int screen_width;
uniform float sphere_radius;
uniform bool per_vertex_color;
uniform vec4 default_color;

out Data {
    vec4 color;
    vec3 world_center;
    vec3 eye_center;
} DataOut;

#include ../common/clipping_points.glsl

void main() {
    vec4 world = MANIP * vec4(vtx_position, 1.0);
    vec4 eye = MV * world;
    DataOut.color = per_vertex_color ? vec4(vtx_color, 1.0) : default_color;
    DataOut.world_center = world.xyz;
    DataOut.eye_center = eye.xyz;
    float pixels = sphere_radius * PROJ[0][0] * float(screen_width);
    gl_PointSize = perspective ? pixels / max(-eye.z, 1e-6) : pixels;
    clip_world_position(world);
    gl_Position = PROJ * eye;
}
