#version 430 core
// Shadowed surfaces: the surface vertex and its position in the shadow map ("SHADOW": world to map
// coordinates and depth).
#include ../common/effect_surface_vertex.glsl

uniform mat4 SHADOW;

out vec4 shadow_coord;

void main() {
    shadow_coord = SHADOW * surface_vertex();
}
