/*
 * Passes arrays from the forest displays to drawables without touching GL, by leaving the upload
 * to the drawable's update function. heldDrawable tells a display whether its pointer may still be
 * used.
 */
#include "canopy/display_arrays.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <tavmar/renderer/drawable.h>

#include "viewer/glviewer.h"

namespace tq {

namespace {

// Shared by the copies of the update function, so that one upload marks them all as done.
struct PendingUpload {
    DisplayArrays arrays;
    bool done = false;
};

} // namespace

Drawable *heldDrawable(const GLViewer *viewer, Drawable *drawable) {
    if (drawable == nullptr)
        return nullptr;
    const std::vector<Drawable *> &held = viewer->drawables();
    // The pointer is compared, not dereferenced, so one that was freed does no harm here.
    return std::find(held.begin(), held.end(), drawable) != held.end() ? drawable : nullptr;
}

void setDisplayArrays(Drawable *drawable, DisplayArrays arrays) {
    // Read before the arrays are moved away.
    const bool empty = arrays.vertices.empty();
    auto pending = std::make_shared<PendingUpload>();
    pending->arrays = std::move(arrays);
    drawable->set_update_func([pending](Model *, Drawable *target) {
        // Once uploaded, a later rebuild keeps the buffers: the arrays are gone.
        if (pending->done)
            return;
        pending->done = true;
        DisplayArrays arrays = std::move(pending->arrays);
        if (arrays.vertices.empty())
            return;
        target->update_vertex_buffer(arrays.vertices, false);
        if (!arrays.colors.empty())
            target->update_color_buffer(arrays.colors, false);
        if (arrays.indices.empty())
            target->disable_element_buffer();
        else
            target->update_element_buffer(arrays.indices);
    });
    drawable->update();
    drawable->set_visible(!empty);
}

} // namespace tq
