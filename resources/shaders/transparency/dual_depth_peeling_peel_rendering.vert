#version 430 core
// Dual depth peeling, one peel: the surfaces as they are.
#include ../common/effect_surface_vertex.glsl

void main() {
    surface_vertex();
}
