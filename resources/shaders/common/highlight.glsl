// Highlighting by primitive id (fragment stage).
#include highlight_range.glsl

vec4 highlight_or(vec4 color) {
    return highlight_id_or(gl_PrimitiveID, color);
}
