// A selected drawable, and a highlighted range of ids, are drawn in the highlight colour; each stage
// passes the id it has (vertex, primitive or input primitive).
uniform bool selected;
uniform vec4 highlight_color;
uniform bool highlight;
uniform int highlight_id_min;
uniform int highlight_id_max;

vec4 highlight_id_or(int id, vec4 color) {
    if (selected)
        return highlight_color;
    if (highlight && id >= highlight_id_min && id <= highlight_id_max)
        return highlight_color;
    return color;
}
