#version 430 core
// Overlays in normalised device coordinates with one colour.
in vec2 ndc_position;

uniform float depth;

void main() {
    gl_Position = vec4(ndc_position, depth, 1.0);
}
