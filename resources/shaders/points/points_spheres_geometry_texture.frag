#version 430 core
in Data {
    vec2 texcoord;
    vec3 world_center;
    vec3 eye_center;
    vec3 eye_point;
} DataIn;

uniform sampler2D textureID;

out vec4 FragColor;

#include spheres_surface.glsl
#include spheres_shading.glsl
#include ../common/highlight.glsl

void main() {
    vec3 hit, normal;
    if (!sphere_hit(DataIn.eye_center, DataIn.eye_point, DataIn.world_center, hit, normal))
        discard;
    FragColor = shade_sphere(highlight_or(texture(textureID, DataIn.texcoord)), hit, normal);
}
