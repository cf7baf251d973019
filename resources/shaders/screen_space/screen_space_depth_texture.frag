#version 430 core
in vec2 texcoord;

uniform sampler2D textureID;

out vec4 FragColor;

void main() {
    float depth = texture(textureID, texcoord).r;
    FragColor = vec4(depth, depth, depth, 1.0);
}
