#version 430 core
// Soft shadow map: the map depth also as a colour, for the blocker search (the clear colour 1 is "no
// blocker").
in Data {
    vec4 color;
    vec2 texcoord;
    vec3 normal;
    vec3 position;
    float removed;
} DataIn;

out float FragDepth;

void main() {
    if (DataIn.removed > 0.0)
        discard;
    FragDepth = gl_FragCoord.z;
}
