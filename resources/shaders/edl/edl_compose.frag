#version 430 core
// The scene colour times the full- and half-resolution shades, at the scene's depth. The half-resolution
// shade is upsampled from the four nearest texels, each weighted by how close its depth is to the pixel's,
// so that it does not spill over silhouettes.
in vec2 tcoord;

uniform sampler2D s2_S1; // r: shade, g: depth-buffer value
uniform sampler2D s2_S2; // r: filtered half-resolution shade, g: depth at the texel's centre
uniform sampler2D s2_C;

out vec4 FragColor;

float low_shade(float depth) {
    ivec2 size = textureSize(s2_S2, 0);
    vec2 position = tcoord * vec2(size) - 0.5;
    vec2 base = floor(position);
    vec2 f = position - base;
    float depth_scale = 1.0 / max(0.02 * (1.0 - depth), 1e-7);
    float sum = 0.0;
    float weights = 0.0;
    for (int j = 0; j <= 1; ++j) {
        for (int i = 0; i <= 1; ++i) {
            ivec2 texel = clamp(ivec2(base) + ivec2(i, j), ivec2(0), size - 1);
            vec2 value = texelFetch(s2_S2, texel, 0).rg;
            float edge = (value.g - depth) * depth_scale;
            float w = (i == 0 ? 1.0 - f.x : f.x) * (j == 0 ? 1.0 - f.y : f.y) * exp(-edge * edge) + 1e-6;
            sum += w * value.r;
            weights += w;
        }
    }
    return weights > 1e-4 ? sum / weights : 1.0;
}

void main() {
    vec4 color = texture(s2_C, tcoord);
    vec2 high = texture(s2_S1, tcoord).rg;
    FragColor = vec4(color.rgb * high.x * (0.5 + 0.5 * low_shade(high.y)), color.a);
    gl_FragDepth = high.y;
}
