#version 430 core
// Average colour blending, accumulation: the surfaces as they are.
#include ../common/effect_surface_vertex.glsl

void main() {
    surface_vertex();
}
