// The shown colour legend, the legend stack of the forest panels and the label lists.

#include "viewer/glviewer.h"

#include <algorithm>
#include <iomanip>
#include <locale>
#include <sstream>

#include <tavmar/util/logging.h>

namespace tq {

namespace {

// Highest priority first, with equal ones left in the caller's order. drawLabels places labels in
// list order and drops any that overlaps one already placed, so this order decides which survive.
void sortByPriority(std::vector<GLViewer::Label> &labels) {
    std::stable_sort(labels.begin(), labels.end(),
                     [](const GLViewer::Label &a, const GLViewer::Label &b) { return a.priority > b.priority; });
}

} // namespace

void GLViewer::pushLegend(const std::string &title, const Texture *texture, float min, float max) {
    // A top entry whose title is not the shown one means that the display was set without the
    // stack. The old entries are then dropped and the current display becomes the base to return
    // to.
    if (legend_stack_.empty() || legend_stack_.back().title != legend_title_) {
        legend_stack_.clear();
        base_legend_ = {legend_title_, legend_texture_,    legend_min_,
                        legend_max_,   legend_categories_, color_legend_shown_};
    }
    // A title has one place in the stack at most: pushing it again moves it to the top with the
    // new values.
    removeLegend(title);
    legend_stack_.push_back({title, texture, min, max, {}, true});
    legend_title_ = title;
    legend_texture_ = texture;
    legend_min_ = min;
    legend_max_ = max;
    legend_categories_.clear();
    color_legend_shown_ = true;
    update();
}

void GLViewer::removeLegend(const std::string &title) {
    // Worked out before the erase, which would lose the top entry. Only a title that is both on
    // top and shown changes the display; one lower down just leaves the stack.
    const bool on_display = !legend_stack_.empty() && legend_stack_.back().title == title && legend_title_ == title;
    legend_stack_.erase(std::remove_if(legend_stack_.begin(), legend_stack_.end(),
                                       [&title](const LegendEntry &entry) { return entry.title == title; }),
                        legend_stack_.end());
    if (!on_display)
        return;
    // A copy: restoring may not read an entry of the stack it changes.
    const LegendEntry below = legend_stack_.empty() ? base_legend_ : legend_stack_.back();
    restoreLegend(below);
}

void GLViewer::restoreLegend(const LegendEntry &entry) {
    legend_title_ = entry.title;
    legend_texture_ = entry.texture;
    legend_min_ = entry.min;
    legend_max_ = entry.max;
    legend_categories_ = entry.categories;
    color_legend_shown_ = entry.shown;
    update();
}

void GLViewer::showChmLegend(const std::string &colormap, float maxHeight) {
    const TextureSource source{colormap, 0};
    bool deferred = false;
    const Texture *texture = requestTexture(source, deferred);
    // A null texture is an error only if it was not deferred. A deferred legend is pushed with
    // null, and drawColorLegend draws nothing while the texture is null.
    if (texture == nullptr && !deferred) {
        LOG(ERROR) << "Failed to create texture";
        return;
    }
    const std::string title = withHeightUnit("CHM");
    // The title carries the height unit, so a new unit gives a new title. Without this removal the
    // entry under the old title would stay in the stack.
    if (title != chm_legend_title_)
        removeLegend(chm_legend_title_);
    chm_legend_title_ = title;
    pushLegend(title, texture, 0.0f, maxHeight);
    if (deferred)
        pending_legends_[title] = source;
    update();
}

void GLViewer::hideChmLegend() {
    removeLegend(chm_legend_title_);
}

void GLViewer::hideSlopeLegend() {
    removeLegend("Slope (deg)");
}

void GLViewer::hideHeightLegend() {
    removeLegend(height_legend_title_);
}

void GLViewer::setHeightUnit(const std::string &unit) {
    height_unit_ = unit;
}

std::string GLViewer::withHeightUnit(const char *title) const {
    return height_unit_.empty() ? std::string(title) : std::string(title) + " (" + height_unit_ + ")";
}

void GLViewer::showTreeHeightLabels(const std::vector<Label> &labels) {
    tree_height_labels_ = labels;
    sortByPriority(tree_height_labels_);
    update();
}

void GLViewer::hideTreeHeightLabels() {
    tree_height_labels_.clear();
    update();
}

void GLViewer::showCanopyLabels(const std::vector<Label> &labels) {
    canopy_labels_ = labels;
    sortByPriority(canopy_labels_);
    update();
}

void GLViewer::hideCanopyLabels() {
    canopy_labels_.clear();
    update();
}

std::string GLViewer::formatNumber(double value, int precision) const {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(precision) << value;
    // A value that rounds to zero prints without a sign.
    std::string text = out.str();
    // With precision 2, -0.001 prints as "-0.00" and becomes "0.00", while "-0.50" keeps its sign
    // because of the 5.
    if (text.size() > 1 && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

} // namespace tq
