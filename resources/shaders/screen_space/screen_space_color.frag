#version 430 core
uniform vec4 screen_color;

out vec4 FragColor;

void main() {
    FragColor = screen_color;
}
