// A selected drawable is drawn in the highlight colour.
uniform bool selected;
uniform vec4 highlight_color;

vec4 selection_color(vec4 color) {
    return selected ? highlight_color : color;
}
