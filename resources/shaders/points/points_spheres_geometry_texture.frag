#version 430 core
in Data {
    flat vec4 color;
    flat vec3 world_center;
    flat vec3 eye_center;
#ifdef ORTHOGRAPHIC
    noperspective vec2 q;
#else
    vec3 eye_point;
#endif
} DataIn;

out vec4 FragColor;

#include spheres_surface.glsl
#include spheres_shading.glsl

void main() {
    vec3 hit, normal;
#ifdef ORTHOGRAPHIC
    if (!orthographic_hit(DataIn.q, DataIn.eye_center, DataIn.world_center, hit, normal))
#else
    if (!sphere_hit(DataIn.eye_center, DataIn.eye_point, DataIn.world_center, hit, normal))
#endif
        discard;
    FragColor = shade_sphere(DataIn.color, hit, normal);
}
