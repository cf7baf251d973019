/*
 * Shows tree heights as pins, dots and labels. build fills the arrays in the order of the trees,
 * without indices, so the vertex order alone says what belongs together. show makes the two
 * drawables when the viewer does not hold them, hands over the arrays and labels, and clear hides
 * them for later reuse.
 */
#include "canopy/tree_height_display.h"

#include <utility>

#include <QString>

#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>

namespace tq {

TreeHeightDisplay::TreeHeightDisplay(GLViewer *viewer) : viewer_(viewer) {}

void TreeHeightDisplay::build(const std::vector<TreeHeight::Tree> &trees, DisplayArrays &pins, DisplayArrays &tops,
                              std::vector<GLViewer::Label> &labels) {
    pins = DisplayArrays();
    tops = DisplayArrays();
    labels.clear();
    pins.vertices.reserve(trees.size() * 2);
    pins.colors.reserve(trees.size() * 2);
    tops.vertices.reserve(trees.size());
    tops.colors.reserve(trees.size());
    labels.reserve(trees.size());
    for (const TreeHeight::Tree &tree : trees) {
        // Tree i owns pin vertices 2 i and 2 i + 1, ground before top; the lines are drawn from
        // such consecutive pairs, so nothing may come between them.
        pins.vertices.emplace_back(tree.top.x, tree.top.y, tree.ground);
        pins.vertices.push_back(tree.top);
        // Both ends get the tree's colour, which keeps one colour per vertex.
        pins.colors.insert(pins.colors.end(), 2, tree.color);
        tops.vertices.push_back(tree.top);
        tops.colors.push_back(tree.color);
        GLViewer::Label label;
        label.position = tree.top;
        // Taller trees get the higher label priority.
        label.priority = tree.height;
        label.text = QString::number(static_cast<double>(tree.height), 'f', 1).toStdString();
        labels.push_back(std::move(label));
    }
}

void TreeHeightDisplay::show(const std::vector<TreeHeight::Tree> &trees) {
    DisplayArrays pins, tops;
    std::vector<GLViewer::Label> labels;
    build(trees, pins, tops, labels);
    if (heldDrawable(viewer_, pins_) == nullptr) {
        pins_ = new LinesDrawable("tree height pins");
        pins_->set_line_width(6.0f);
        pins_->set_lighting(false);
        viewer_->addDrawable(pins_);
    }
    if (heldDrawable(viewer_, tops_) == nullptr) {
        tops_ = new PointsDrawable("tree height tops");
        tops_->set_point_size(12.0f);
        tops_->set_lighting(false);
        viewer_->addDrawable(tops_);
    }
    // Set at each show, so a reused drawable also takes its colours from the vertices.
    pins_->set_property_coloring(State::VERTEX, std::string());
    tops_->set_property_coloring(State::VERTEX, std::string());
    setDisplayArrays(pins_, std::move(pins));
    setDisplayArrays(tops_, std::move(tops));
    viewer_->showTreeHeightLabels(labels);
}

void TreeHeightDisplay::clear() {
    if (heldDrawable(viewer_, pins_) != nullptr)
        pins_->set_visible(false);
    if (heldDrawable(viewer_, tops_) != nullptr)
        tops_->set_visible(false);
    viewer_->hideTreeHeightLabels();
}

} // namespace tq
