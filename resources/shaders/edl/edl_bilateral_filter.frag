#version 430 core
// Depth-aware Gaussian smoothing of the half-resolution shade: a (2N+1)^2 window with spatial deviation sigma
// (pixels); a sample across a depth edge weighs almost nothing, so the shade does not bleed over silhouettes.
in vec2 tcoord;

uniform sampler2D s2_I;
uniform sampler2D s2_D;
uniform float SX;
uniform float SY;
uniform int N;
uniform float sigma;

out vec4 FragColor;

void main() {
    float depth = texture(s2_D, tcoord).r;
    // A depth-buffer step over (1 - depth) is about the relative change of the eye distance.
    float depth_scale = 1.0 / max(0.02 * (1.0 - depth), 1e-7);
    float space_factor = -0.5 / (sigma * sigma);
    float sum = 0.0;
    float weights = 0.0;
    for (int j = -N; j <= N; ++j) {
        for (int i = -N; i <= N; ++i) {
            vec2 tc = tcoord + vec2(float(i) * SX, float(j) * SY);
            float edge = (texture(s2_D, tc).r - depth) * depth_scale;
            float w = exp(space_factor * float(i * i + j * j) - edge * edge);
            sum += w * texture(s2_I, tc).r;
            weights += w;
        }
    }
    FragColor = vec4(sum / weights, depth, 0.0, 1.0);
}
