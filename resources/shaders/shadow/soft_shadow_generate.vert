#version 430 core
// Shadow map: the surfaces' depth seen from the light ("MVP" is the light's), each moved by its "MANIP".
#include ../common/effect_surface_vertex.glsl

void main() {
    surface_vertex();
}
