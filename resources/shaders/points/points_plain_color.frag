#version 430 core
#ifdef CONSTANT_COLOR
// Every point the same colour.
uniform vec4 default_color;
uniform bool selected;
uniform vec4 highlight_color;
#else
flat in vec4 point_color;
#endif

out vec4 FragColor;

void main() {
#ifdef CONSTANT_COLOR
    FragColor = selected ? highlight_color : default_color;
#else
    FragColor = point_color;
#endif
}
