#version 430 core
// Flat colours for wires and points; the cubes lit from wLightPos (a direction when its w is 0).
in vec3 vPosition;
in vec3 vColor;
in vec3 vNormal;

uniform vec4 wLightPos;
uniform bool lighting;
uniform bool per_vertex_color;
uniform vec4 default_color;

out vec4 fragColor;

void main() {
    vec4 color = per_vertex_color ? vec4(vColor, 1.0) : default_color;
    if (!lighting) {
        fragColor = color;
        return;
    }
    vec3 light = wLightPos.w == 0.0 ? wLightPos.xyz : wLightPos.xyz / wLightPos.w - vPosition;
    float diffuse = max(dot(normalize(vNormal), normalize(light)), 0.0);
    fragColor = vec4(color.rgb * (0.35 + 0.65 * diffuse), color.a);
}
