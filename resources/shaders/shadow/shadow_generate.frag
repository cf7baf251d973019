#version 430 core
// Shadow map: depth only.
in Data {
    vec4 color;
    vec2 texcoord;
    vec3 normal;
    vec3 position;
    float removed;
} DataIn;

void main() {
    if (DataIn.removed > 0.0)
        discard;
}
