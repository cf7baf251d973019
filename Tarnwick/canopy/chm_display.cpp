/*
 * Drapes a raster over the terrain as coloured squares and keeps one drawable for it in the
 * viewer. show reads the colour map, reduces it to a palette with middleRow, lets buildRaster make
 * the arrays and gives them to present, which makes the drawable if needed and fills it.
 * buildRaster needs no viewer, and present takes finished arrays, so a derived class can supply
 * squares of its own.
 */
#include "canopy/chm_display.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QColor>
#include <QImage>
#include <QString>

#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/util/logging.h>

#include "viewer/glviewer.h"

namespace tq {

namespace {

// The square stands this far above the terrain, in metres.
const float kLift = 0.1f;

// The middle row of the image, as RGB fractions.
std::vector<Vec3f> middleRow(const QImage &image) {
    std::vector<Vec3f> palette;
    palette.reserve(static_cast<std::size_t>(image.width()));
    const int y = image.height() / 2;
    for (int x = 0; x < image.width(); ++x) {
        const QColor color = image.pixelColor(x, y);
        palette.emplace_back(static_cast<float>(color.red()) / 255.0f, static_cast<float>(color.green()) / 255.0f,
                             static_cast<float>(color.blue()) / 255.0f);
    }
    return palette;
}

const Vec3f &paletteColor(const std::vector<Vec3f> &palette, float value, float scale) {
    // With 256 colours and scale 40, a value of 10 gives t = 0.25 and entry 64. A value of 40
    // gives 256, which the second clamp brings back to 255. The scale must be above zero and the
    // palette must have an entry.
    const float t = std::min(1.0f, std::max(0.0f, value / scale));
    const int width = static_cast<int>(palette.size());
    const int x = std::min(static_cast<int>(static_cast<float>(width) * t), width - 1);
    return palette[static_cast<std::size_t>(x)];
}

} // namespace

ChmDisplay::ChmDisplay(GLViewer *viewer) : ChmDisplay(viewer, "canopy height model") {}

ChmDisplay::ChmDisplay(GLViewer *viewer, std::string drawable_name)
    : viewer_(viewer), drawable_name_(std::move(drawable_name)) {}

bool ChmDisplay::show(const DtmGrid &chm, const DtmGrid &dtm, const std::string &colormap, float maxHeight) {
    const QImage image(QString::fromStdString(colormap));
    // Checked before anything is built, so a bad path leaves the shown raster untouched and
    // middleRow gets at least one column.
    if (image.isNull() || image.width() < 1) {
        LOG(ERROR) << "Failed to load the colormap '" << colormap << "'";
        return false;
    }
    present(buildRaster(chm, dtm, middleRow(image), maxHeight));
    return true;
}

void ChmDisplay::clear() {
    if (heldDrawable(viewer_, drawable_) != nullptr)
        drawable_->set_visible(false);
    viewer_->update();
}

DisplayArrays ChmDisplay::buildRaster(const DtmGrid &chm, const DtmGrid &dtm, const std::vector<Vec3f> &palette,
                                      float maxHeight) {
    DisplayArrays arrays;
    // NaN marks a cell without a value. Counting the others first lets the arrays be reserved at
    // their exact size.
    const std::size_t cells = static_cast<std::size_t>(std::count_if(
        chm.heights.begin(), chm.heights.end(), [](float value) { return !std::isnan(value); }));
    arrays.vertices.reserve(cells * 4);
    arrays.colors.reserve(cells * 4);
    arrays.indices.reserve(cells * 6);
    // Keeps paletteColor from dividing by zero when maxHeight is 0 or negative.
    const float scale = std::max(maxHeight, 0.000001f);
    const float h = static_cast<float>(chm.cell_size) * 0.5f;
    for (int r = 0; r < chm.rows; ++r) {
        for (int c = 0; c < chm.cols; ++c) {
            const float value = chm.heights[static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * chm.cols];
            if (std::isnan(value))
                continue;
            const Vec3f &color = paletteColor(palette, value, scale);
            // Computed in double and made local before narrowing, since large map coordinates
            // would lose their fraction in a float. Column 3 with cell size 0.5, origin 1000 and
            // translation 990 gives 11.75.
            const float cx = static_cast<float>((c + 0.5) * chm.cell_size + chm.origin_x - chm.translation.x);
            const float cy = static_cast<float>((r + 0.5) * chm.cell_size + chm.origin_y - chm.translation.y);
            const auto base = static_cast<unsigned int>(arrays.vertices.size());
            // Corners run counter-clockwise from the lower left, the order the indices below rely
            // on. Neighbouring cells share no vertices, so each square keeps a single colour.
            for (const auto &corner : {std::make_pair(cx - h, cy - h), std::make_pair(cx + h, cy - h),
                                       std::make_pair(cx + h, cy + h), std::make_pair(cx - h, cy + h)}) {
                arrays.vertices.emplace_back(corner.first, corner.second,
                                             dtm.height_at(corner.first, corner.second) + kLift);
                arrays.colors.push_back(color);
            }
            arrays.indices.insert(arrays.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
    }
    return arrays;
}

void ChmDisplay::present(DisplayArrays arrays) {
    if (heldDrawable(viewer_, drawable_) == nullptr) {
        drawable_ = new TrianglesDrawable(drawable_name_);
        drawable_->set_lighting(false);
        drawable_->set_distinct_back_color(false);
        viewer_->addDrawable(drawable_);
    }
    drawable_->set_property_coloring(State::VERTEX, std::string());
    setDisplayArrays(drawable_, std::move(arrays));
    viewer_->update();
}

} // namespace tq
