#version 430 core
// Ambient occlusion, blur: the mean over the 4 x 4 pixels around the pixel, which evens out the noise tile.
in vec2 tcoord;

uniform sampler2D ssaoInput;

out float FragColor;

void main() {
    ivec2 size = textureSize(ssaoInput, 0);
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    float sum = 0.0;
    for (int y = -2; y < 2; ++y)
        for (int x = -2; x < 2; ++x)
            sum += texelFetch(ssaoInput, clamp(pixel + ivec2(x, y), ivec2(0), size - 1), 0).r;
    FragColor = sum / 16.0;
}
