#version 430 core
in Data {
    vec4 color;
    vec2 texcoord;
    vec3 normal;
    vec3 position;
    float removed;
} DataIn;

uniform bool lighting;
uniform vec4 wLightPos;
uniform vec3 wCamPos;
uniform bool two_sides_lighting;
uniform bool distinct_back_color;
uniform vec4 backside_color;
uniform bool smooth_shading;
uniform bool use_texture;
uniform sampler2D textureID;
uniform float texture_repeat;
uniform float fractional_repeat;
uniform bool ssaoEnabled;
uniform sampler2D ssaoTexture;

out vec4 FragColor;

#include ../common/lighting.glsl
#include ../common/highlight.glsl

void main() {
    if (DataIn.removed > 0.0)
        discard;
    vec4 color = DataIn.color;
    if (use_texture) {
        float repeat = texture_repeat + fractional_repeat / 100.0;
        color = texture(textureID, DataIn.texcoord * repeat);
    }
    if (!gl_FrontFacing && distinct_back_color)
        color = backside_color;
    color = highlight_or(color);
    if (!lighting) {
        FragColor = color;
        return;
    }

    // Flat shading, and smooth shading without normals, take the face normal.
    vec3 N = DataIn.normal;
    if (!smooth_shading || dot(N, N) < 1e-24)
        N = cross(dFdx(DataIn.position), dFdy(DataIn.position));
    N = normalize(N);
    vec3 V = normalize(wCamPos - DataIn.position);
    if (dot(N, V) < 0.0 && (two_sides_lighting || !gl_FrontFacing))
        N = -N;
    vec3 L = light_direction(wLightPos, DataIn.position);
    float occlusion = 1.0;
    if (ssaoEnabled)
        occlusion = texture(ssaoTexture, gl_FragCoord.xy / vec2(textureSize(ssaoTexture, 0))).r;
    vec3 lit = blinn_phong(color.rgb, N, L, V, two_sides_lighting);
    FragColor = vec4(lit - ambient.rgb * (1.0 - occlusion), color.a);
}
