#ifndef TARNWICK_CANOPY_DISPLAY_ARRAYS_H
#define TARNWICK_CANOPY_DISPLAY_ARRAYS_H

#include <vector>

#include <tavmar/core/types.h>

namespace tq {

class Drawable;
class GLViewer;

// What one drawable of a forest display shows: positions (local coordinates), one RGB colour per position
// (may be empty) and indices (empty: the positions in order).
struct DisplayArrays {
    std::vector<Vec3f> vertices;
    std::vector<Vec3f> colors;
    std::vector<unsigned int> indices;
};

// The display's drawable when the viewer still holds it; null when it was never made or the viewer's clean-up
// freed it (the display then makes a new one).
Drawable *heldDrawable(const GLViewer *viewer, Drawable *drawable);

// Hands the arrays to a drawable that has no model: they are uploaded (static usage) at its next draw, with the
// viewer's context current, and then let go. Makes the drawable visible, or hides it when there are no
// vertices. Makes no GL call itself, so it also works before the viewer's first paint.
void setDisplayArrays(Drawable *drawable, DisplayArrays arrays);

} // namespace tq

#endif
