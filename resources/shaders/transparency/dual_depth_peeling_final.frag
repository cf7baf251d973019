#version 430 core
// Dual depth peeling, final image: the front layers over the back layers, which lie over the background.
in vec2 tcoord;

uniform sampler2D FrontBlenderTex;
uniform sampler2D BackBlenderTex;

out vec4 FragColor;

void main() {
    vec4 front = texture(FrontBlenderTex, tcoord);
    vec3 back = texture(BackBlenderTex, tcoord).rgb;
    FragColor = vec4(front.rgb + back * (1.0 - front.a), 1.0);
}
