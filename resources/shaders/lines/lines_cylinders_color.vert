#version 430 core
// Segments drawn as shaded cylinders: eye-space end points, expanded by the geometry stage.
in vec3 vtx_position;
in vec3 vtx_color;

uniform mat4 MV;
uniform mat4 MANIP;
uniform bool per_vertex_color;
uniform vec4 default_color;

out Data {
    vec4 color;
} DataOut;

void main() {
    DataOut.color = per_vertex_color ? vec4(vtx_color, 1.0) : default_color;
    gl_Position = MV * MANIP * vec4(vtx_position, 1.0);
}
