#version 430 core
// Dual depth peeling, depth initialisation: the surfaces' positions only.
#include ../common/effect_surface_vertex.glsl

void main() {
    surface_vertex();
}
