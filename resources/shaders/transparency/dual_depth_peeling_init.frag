#version 430 core
// Dual depth peeling, depth initialisation (blend equation MAX): (-depth, depth), so that the target ends up
// holding minus the nearest and the farthest depth of every pixel.
in Data {
    vec4 color;
    vec2 texcoord;
    vec3 normal;
    vec3 position;
    float removed;
} DataIn;

out vec2 FragDepths;

void main() {
    if (DataIn.removed > 0.0)
        discard;
    FragDepths = vec2(-gl_FragCoord.z, gl_FragCoord.z);
}
