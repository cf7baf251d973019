#version 430 core
// Dual depth peeling, one peel (blend equation MAX on all three outputs). Fragments nearer than the nearest or
// farther than the farthest depth left were peeled before; fragments strictly between them write their depth
// for the next peel; a fragment at the nearest depth is accumulated front to back into the front colour, one
// at the farthest depth goes to the back colour, which the blend pass puts under what is already there.
#include ../common/effect_surface_fragment.glsl

uniform sampler2D DepthBlenderTex; // (-nearest, farthest) left
uniform sampler2D FrontBlenderTex; // front colour x opacity so far, opacity so far
uniform bool lighting;
uniform bool two_sides_lighting;
uniform bool distinct_back_color;
uniform vec4 backside_color;
uniform float Alpha;
uniform bool use_texture;
uniform sampler2D textureID;
uniform float texture_repeat;
uniform float fractional_repeat;

layout(location = 0) out vec2 fragOutput0; // depths left for the next peel
layout(location = 1) out vec4 fragOutput1; // front colour
layout(location = 2) out vec4 fragOutput2; // this peel's back colour

vec4 shaded_color() {
    vec4 color = DataIn.color;
    if (use_texture) {
        float repeat = texture_repeat + fractional_repeat / 100.0;
        color = texture(textureID, DataIn.texcoord * repeat);
    }
    if (!gl_FrontFacing && distinct_back_color)
        color = backside_color;
    color = selection_color(color);
    vec3 rgb = lighting ? lit_color(color.rgb, two_sides_lighting) : color.rgb;
    return vec4(rgb, Alpha);
}

void main() {
    if (DataIn.removed > 0.0)
        discard;
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    float depth = gl_FragCoord.z;
    vec2 depths = texelFetch(DepthBlenderTex, pixel, 0).xy;
    vec4 front = texelFetch(FrontBlenderTex, pixel, 0);
    float nearest = -depths.x;
    float farthest = depths.y;

    // Every fragment carries the front colour over, so that the maximum keeps it.
    fragOutput0 = vec2(-1.0);
    fragOutput1 = front;
    fragOutput2 = vec4(0.0);
    if (depth < nearest || depth > farthest)
        return;
    if (depth > nearest && depth < farthest) {
        fragOutput0 = vec2(-depth, depth);
        return;
    }
    vec4 color = shaded_color();
    if (depth == nearest) {
        float through = 1.0 - front.a;
        fragOutput1 = vec4(front.rgb + color.rgb * color.a * through, 1.0 - through * (1.0 - color.a));
    } else {
        fragOutput2 = color;
    }
}
