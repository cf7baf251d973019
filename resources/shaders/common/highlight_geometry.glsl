// A selected drawable, and the highlighted range of primitives (point ids), are drawn in the highlight colour.
uniform bool selected;
uniform vec4 highlight_color;
uniform bool highlight;
uniform int highlight_id_min;
uniform int highlight_id_max;

vec4 highlight_or(vec4 color) {
    if (selected)
        return highlight_color;
    if (highlight && gl_PrimitiveIDIn >= highlight_id_min && gl_PrimitiveIDIn <= highlight_id_max)
        return highlight_color;
    return color;
}
