#version 430 core
// Plain points with a uniform or per-vertex colour.
in vec3 vtx_position;
in vec3 vtx_color;
in vec3 vtx_normal;

#include points_plain.glsl

#ifdef CONSTANT_COLOR
void main() {
    place_position(vtx_position);
}
#else
uniform bool per_vertex_color;
uniform vec4 default_color;

flat out vec4 point_color;

void main() {
    point_color = place_point(vtx_position, vtx_normal, per_vertex_color ? vec4(vtx_color, 1.0) : default_color);
}
#endif
