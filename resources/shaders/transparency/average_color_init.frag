#version 430 core
// Average colour blending, accumulation (additive blending, no depth test): the lit colour weighted by the
// opacity with the opacity itself, and one count per fragment.
#include ../common/effect_surface_fragment.glsl

uniform float Alpha;

layout(location = 0) out vec4 fragOutput0;
layout(location = 1) out float fragOutput1;

void main() {
    if (DataIn.removed > 0.0)
        discard;
    vec4 color = selection_color(DataIn.color);
    vec3 lit = lit_color(color.rgb, true);
    fragOutput0 = vec4(lit * Alpha, Alpha);
    fragOutput1 = 1.0;
}
