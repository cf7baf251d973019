#version 430
in vec4 streakColor;
out vec4 fragColor;

void main() {
    fragColor = streakColor;
}
