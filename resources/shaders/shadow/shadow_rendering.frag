#version 430 core
// Hard shadows: one comparison with the depth map (filtered over the 2 x 2 nearest texels).
#include shadow_surface.glsl

uniform sampler2DShadow shadowMap;

void main() {
    if (DataIn.removed > 0.0)
        discard;
    vec3 coord = shadow_coord.xyz / shadow_coord.w;
    float bias = shadow_bias(); // derivatives: outside the branch
    float visibility = 1.0;
    if (in_map(coord))
        visibility = texture(shadowMap, vec3(coord.xy, coord.z - bias));
    FragColor = shadowed_color(selection_color(DataIn.color), visibility, false);
}
