#version 430 core
// Discs oriented by the point normals: world position and normal, expanded by the geometry stage.
in vec3 vtx_position;
in vec3 vtx_color;
in vec3 vtx_normal;

uniform mat4 MANIP;
uniform mat3 NORMAL;
uniform bool per_vertex_color;
uniform vec4 default_color;

out Data {
    vec4 color;
    vec3 normal;
} DataOut;

void main() {
    DataOut.color = per_vertex_color ? vec4(vtx_color, 1.0) : default_color;
    DataOut.normal = NORMAL * vtx_normal;
    gl_Position = MANIP * vec4(vtx_position, 1.0);
}
