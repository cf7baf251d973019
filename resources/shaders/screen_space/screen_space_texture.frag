#version 430 core
in vec2 texcoord;

uniform sampler2D textureID;

out vec4 FragColor;

void main() {
    FragColor = texture(textureID, texcoord);
}
