// The screen-space overlays drawn after the scene: product name, pivot cross, corner axes, scale bar, labels
// and the colour legend.

#include "viewer/glviewer.h"

#include <vector>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/text_renderer.h>

namespace tq {

namespace {

// A label's box in logical pixels.
struct LabelBox {
    float x0, y0, x1, y1;
    bool overlaps(const LabelBox &other) const {
        return x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1;
    }
};

const float kLabelFontSize = 14.0f;
const float kLabelBoxHeight = 18.0f;

} // namespace

Vec3f GLViewer::overlayColor() const {
    const float luminance =
        0.299f * background_color_[0] + 0.587f * background_color_[1] + 0.114f * background_color_[2];
    return luminance > 0.5f ? Vec3f(0.05f, 0.05f, 0.05f) : Vec3f(1.0f, 1.0f, 1.0f);
}

void GLViewer::postDraw() {
    // The product name is drawn in the colour of the other overlay texts, so that it shows on any background.
    if (text_renderer_ != nullptr && text_renderer_->num_fonts() >= 2)
        text_renderer_->draw("Tarnwick", dpi_scaling_, dpi_scaling_, 15.0f, 0, overlayColor(), true);

    if (!tree_height_labels_.empty() || !canopy_labels_.empty())
        drawLabels();
}

void GLViewer::drawLabels() {
    if (text_renderer_ == nullptr)
        return;
    const Vec3f color = overlayColor();
    const float w_widget = static_cast<float>(width());
    const float h_widget = static_cast<float>(height());
    std::vector<LabelBox> occupied;
    const auto place = [&](const std::vector<Label> &labels, float offset) {
        for (const Label &label : labels) {
            const Vec3f window = camera_->projectedCoordinatesOf(label.position);
            if (window.z < 0.0f || window.z > 1.0f)
                continue;
            const float w = text_renderer_->string_width(label.text, kLabelFontSize, 1) / dpi_scaling_;
            const float x0 = window.x - w / 2.0f;
            const float y0 = window.y - offset;
            const LabelBox placed{x0, y0, x0 + w, y0 + kLabelBoxHeight};
            if (placed.x0 < 0.0f || placed.y0 < 0.0f || placed.x1 > w_widget || placed.y1 > h_widget)
                continue;
            bool free = true;
            for (const LabelBox &other : occupied)
                free = free && !placed.overlaps(other);
            if (!free)
                continue;
            occupied.push_back(placed);
            text_renderer_->draw(label.text, placed.x0 * dpi_scaling_, placed.y0 * dpi_scaling_, kLabelFontSize, 1,
                                 color, true);
        }
    };
    place(tree_height_labels_, 24.0f);
    place(canopy_labels_, 9.0f);
}

} // namespace tq
