#version 430 core
flat in vec4 point_color;

out vec4 FragColor;

void main() {
    FragColor = point_color;
}
