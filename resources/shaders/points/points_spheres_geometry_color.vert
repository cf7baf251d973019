#version 430 core
// Spheres around points: the centre in eye space, expanded by the geometry stage.
in vec3 vtx_position;
in vec3 vtx_color;

uniform mat4 MV;
uniform mat4 MANIP;
uniform bool per_vertex_color;
uniform vec4 default_color;

out Data {
    vec4 color;
    vec3 world;
} DataOut;

void main() {
    vec4 world = MANIP * vec4(vtx_position, 1.0);
    DataOut.color = per_vertex_color ? vec4(vtx_color, 1.0) : default_color;
    DataOut.world = world.xyz;
    gl_Position = MV * world;
}
