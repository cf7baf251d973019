// Highlighting by point id (vertex id).
#include highlight_range.glsl

vec4 highlight_or(vec4 color) {
    return highlight_id_or(gl_VertexID, color);
}
