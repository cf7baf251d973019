// The screen-space overlays drawn after the scene: product name, pivot cross, corner axes, scale bar, labels
// and the colour legend.

#include "viewer/glviewer.h"

#include <cmath>
#include <vector>

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/shape.h>
#include <tavmar/renderer/text_renderer.h>
#include <tavmar/renderer/texture.h>
#include <tavmar/renderer/transform.h>
#include <tavmar/util/setting.h>

namespace tq {

namespace {

// A label's box in logical pixels.
struct LabelBox {
    float x0, y0, x1, y1;
    // The comparisons are strict, so boxes that only share an edge, such as x from 0 to 10 and
    // from 10 to 20, do not overlap.
    bool overlaps(const LabelBox &other) const {
        return x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1;
    }
};

const float kLabelFontSize = 14.0f;
const float kLabelBoxHeight = 18.0f;
// Depth of the screen-space shapes.
const float kOverlayDepth = -0.9f;

const Mat4f kIdentity4(1.0f);
const Mat3f kIdentity3(1.0f);

// A tick of a continuous legend: its value and its height in pixels above the bottom of the bar.
struct LegendTick {
    double value;
    float height;
};

// Ticks at both ends and at thirds of the bar; a range of 3 or more moves the two middle ones to whole steps
// from the ends. In double, so that values far from zero keep their digits (GPS times of 2.2e8 s).
std::vector<LegendTick> legendTicks(double min, double max, float bar_height) {
    // For 0 to 10 on a bar of 210 pixels the step is 3.33, cut to 3, and the offset 210 * 3 / 10 =
    // 63: ticks 0, 3, 7 and 10 at heights 0, 63, 147 and 210. For 0 to 2 the step stays 0.67, with
    // the middle ticks at 70 and 140.
    const double range = max - min;
    double step = range / 3.0;
    float offset = bar_height / 3.0f;
    // From 3 upwards the cut step is at least 1, so the middle ticks never fall onto the ends. An
    // infinite range would give a height of infinity over infinity; it keeps the thirds, so that
    // the tick marks can still be drawn without numbers.
    if (range >= 3.0 && std::isfinite(range)) {
        step = std::trunc(step);
        offset = static_cast<float>(bar_height * step / range);
    }
    return {{min, 0.0f}, {min + step, offset}, {max - step, bar_height - offset}, {max, bar_height}};
}

// A field without values has no range to label.
bool hasLabelledRange(double min, double max) {
    return std::isfinite(min) && std::isfinite(max);
}

const float kLegendBarHeight = 210.0f;

} // namespace

// The number texts that drawColorLegend puts beside a continuous bar, from the bottom up, built
// from the same ticks and format. Empty for a legend of categories and for a range with an end
// that is not finite. A change to the ticks or the precision there has to be made here too.
std::vector<std::string> GLViewer::legendLabels() const {
    std::vector<std::string> labels;
    if (!legend_categories_.empty() || !hasLabelledRange(legend_min_, legend_max_))
        return labels;
    for (const LegendTick &tick : legendTicks(legend_min_, legend_max_, kLegendBarHeight))
        labels.push_back(formatNumber(tick.value, 2));
    return labels;
}

Vec3f GLViewer::overlayColor() const {
    const float luminance =
        0.299f * background_color_[0] + 0.587f * background_color_[1] + 0.114f * background_color_[2];
    // Dark text on light backgrounds and white on the others. The weights add up to 1 and green
    // counts most: pure green gives 0.587 and gets dark text, pure red gives 0.299 and gets white.
    return luminance > 0.5f ? Vec3f(0.05f, 0.05f, 0.05f) : Vec3f(1.0f, 1.0f, 1.0f);
}

// Runs last in paintGL, after frame_count_ has gone up, so nothing drawn here is lit, occluded or
// seen by the picks. Later overlays cover earlier ones where they meet.
void GLViewer::postDraw() {
    // The product name is drawn in the colour of the other overlay texts, so that it shows on any background.
    if (text_renderer_ != nullptr && text_renderer_->num_fonts() >= 2)
        text_renderer_->draw("Tarnwick", dpi_scaling_, dpi_scaling_, 15.0f, 0, overlayColor(), true);

    // A false return means that the line shader could not be had; the overlays below are then left
    // out of this frame.
    if (pivot_point_shown_ && !drawPivotCross())
        return;
    if (corner_axes_shown_)
        drawCornerAxes();
    // A single length per pixel holds for the whole view only in an orthographic projection. Under
    // perspective it changes with depth, so no bar is drawn.
    if (scale_bar_shown_ && camera_->type() == Camera::ORTHOGRAPHIC)
        drawScaleBar();
    if (!tree_height_labels_.empty() || !canopy_labels_.empty())
        drawLabels();
    if (color_legend_shown_)
        drawColorLegend(legend_title_, legend_min_, legend_max_, legend_texture_);
}

bool GLViewer::drawPivotCross() {
    const std::string name = "lines/lines_plain_color";
    // The program is looked up by name first and built from its files only if the manager has none
    // yet, so the files are not read at every frame.
    ShaderProgram *program = ShaderManager::get_program(name);
    if (program == nullptr)
        program = ShaderManager::create_program_from_files(
            name, {{ShaderProgram::POSITION, "vtx_position"}, {ShaderProgram::COLOR, "vtx_color"}}, {}, false);
    if (program == nullptr)
        return false;

    // A local drawable, filled anew in each frame, because the pivot's place on the screen moves
    // with the camera.
    LinesDrawable cross("pivot_point");
    const Vec3f pivot = camera_->projectedCoordinatesOf(camera_->pivotPoint());
    const float s = 10.0f * dpi_scaling_;
    cross.update_vertex_buffer({Vec3f(pivot.x - s, pivot.y, 0.5f), Vec3f(pivot.x + s, pivot.y, 0.5f),
                                Vec3f(pivot.x, pivot.y - s, 0.5f), Vec3f(pivot.x, pivot.y + s, 0.5f)},
                               false);
    // Bottom is height() and top is 0, so y grows downwards, as in the projected coordinates of
    // the pivot. The vertices can then be given in window pixels.
    const Mat4f projection =
        transform::ortho(0.0f, static_cast<float>(width()), static_cast<float>(height()), 0.0f, 0.0f, -1.0f);
    const Vec4f red(1.0f, 0.0f, 0.0f, 1.0f);
    // Without the depth test the cross shows through the models in front of the pivot. It is
    // switched on again below, since the scene and the corner axes rely on it.
    gl_->glDisable(GL_DEPTH_TEST);
    program->bind();
    program->set_uniform("MVP", projection.data())
        ->set_uniform("MANIP", kIdentity4.data())
        ->set_uniform("per_vertex_color", 0)
        ->set_uniform("default_color", red.data())
        ->set_uniform("clippingPlaneEnabled", 0)
        ->set_uniform("selected", 0)
        ->set_uniform("highlight", 0);
    cross.gl_draw();
    program->release();
    gl_->glEnable(GL_DEPTH_TEST);
    return true;
}

void GLViewer::drawCornerAxes() {
    const std::string name = "surface/surface";
    ShaderProgram *program = ShaderManager::get_program(name);
    if (program == nullptr)
        program = ShaderManager::create_program_from_files(name,
                                                           {{ShaderProgram::POSITION, "vtx_position"},
                                                            {ShaderProgram::TEXCOORD, "vtx_texcoord"},
                                                            {ShaderProgram::COLOR, "vtx_color"},
                                                            {ShaderProgram::NORMAL, "vtx_normal"}},
                                                           {}, false);
    if (program == nullptr)
        return;

    // Built at the first draw and kept. Every shape adds its vertices to the same three arrays, so
    // the axes are one drawable with a colour per vertex: shafts from 0 to 0.5, tips from 0.5 to
    // 0.7 and a ball at the origin, with x red, y green and z blue.
    if (corner_axes_ == nullptr) {
        std::vector<Vec3f> points, normals, colors;
        const Vec3f origin(0.0f, 0.0f, 0.0f);
        const Vec3f red(1, 0, 0), green(0, 1, 0), blue(0, 0, 1);
        shape::create_cylinder(0.03, 10, origin, Vec3f(0.5f, 0, 0), red, points, normals, colors);
        shape::create_cylinder(0.03, 10, origin, Vec3f(0, 0.5f, 0), green, points, normals, colors);
        shape::create_cylinder(0.03, 10, origin, Vec3f(0, 0, 0.5f), blue, points, normals, colors);
        shape::create_cone(0.06, 20, Vec3f(0.5f, 0, 0), Vec3f(0.7f, 0, 0), red, points, normals, colors);
        shape::create_cone(0.06, 20, Vec3f(0, 0.5f, 0), Vec3f(0, 0.7f, 0), green, points, normals, colors);
        shape::create_cone(0.06, 20, Vec3f(0, 0, 0.5f), Vec3f(0, 0, 0.7f), blue, points, normals, colors);
        shape::create_sphere(origin, 0.06, 20, 20, Vec3f(0, 1, 1), points, normals, colors);
        corner_axes_ = new TrianglesDrawable("corner_axes");
        corner_axes_->update_vertex_buffer(points, false);
        corner_axes_->update_normal_buffer(normals, false);
        corner_axes_->update_color_buffer(colors, false);
        corner_axes_->set_property_coloring(State::VERTEX, "");
    }
    if (!corner_axes_->is_visible())
        return;

    // The size is fixed at the first draw of the process.
    static const int size = static_cast<int>(dpi_scaling_ * 150.0f);
    // The viewport is read before it is replaced, as the overlays after this one need the full one
    // back.
    GLint viewport[4] = {0, 0, 0, 0};
    gl_->glGetIntegerv(GL_VIEWPORT, viewport);
    gl_->glViewport(0, 0, size, size);
    // Squeezed into the nearest hundredth of the depth range, the axes pass in front of almost the
    // whole scene, while the depth test still sorts their own parts against each other.
    gl_->glDepthRangef(0.0f, 0.01f);

    // Only the camera's rotation goes in, without its position or zoom, so the axes turn with the
    // view but keep their place and size. The tips reach 0.7 from the origin, so no rotation takes
    // them out of the -1 to 1 box.
    const Mat4f mvp = transform::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f) * camera_->orientation().inverse_matrix();
    // With a fixed sun, preDraw has overwritten setting::light_position with the sun's direction.
    // The axes then take the saved light instead, which keeps their shading apart from the sun.
    const Vec4f light_eye = sun_fixed_ ? saved_light_position_ : setting::light_position;
    // The light is held in eye coordinates and the shader is given world coordinates, hence the
    // inverse of the model-view matrix.
    const Vec4f light = inverse(camera_->modelViewMatrix()) * light_eye;
    const Vec3f eye = camera_->position();
    program->bind();
    program->set_uniform("MVP", mvp.data())
        ->set_uniform("MANIP", kIdentity4.data())
        ->set_uniform("NORMAL", kIdentity3.data())
        ->set_uniform("lighting", 1)
        ->set_uniform("two_sides_lighting", 0)
        ->set_uniform("smooth_shading", 1)
        ->set_uniform("wLightPos", light.data())
        ->set_uniform("wCamPos", eye.data())
        ->set_uniform("ssaoEnabled", 0)
        ->set_uniform("per_vertex_color", 1)
        ->set_uniform("distinct_back_color", 0)
        ->set_block_uniform("Material", "ambient", setting::material_ambient.data())
        ->set_block_uniform("Material", "specular", setting::material_specular.data())
        ->set_block_uniform("Material", "shininess", &setting::material_shininess)
        ->set_uniform("highlight", 0)
        ->set_uniform("clippingPlaneEnabled", 0)
        ->set_uniform("selected", 0)
        ->set_uniform("highlight_color", setting::highlight_color.data())
        ->set_uniform("use_texture", 0);
    corner_axes_->gl_draw();
    program->release();
    gl_->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // Back to the full range; otherwise whatever is drawn next would also land in the front
    // hundredth.
    gl_->glDepthRangef(0.0f, 1.0f);
}

float GLViewer::scaleBarUnitsPerPixel() const {
    float half_width = 0.0f;
    float half_height = 0.0f;
    camera_->getOrthoWidthHeight(half_width, half_height);
    // The half width counts twice for the full view: a half width of 50 units in a widget 1000
    // pixels wide gives 0.1 units per pixel.
    const float units_per_pixel = 2.0f * half_width / static_cast<float>(width());
    // Zero is the mark for "no scale". A widget of zero width gives infinity or NaN, and both end
    // up here as 0, which scaleBarText and drawScaleBar test before they go on to the logarithm.
    return units_per_pixel > 0.0f && std::isfinite(units_per_pixel) ? units_per_pixel : 0.0f;
}

// The longest 1, 2 or 5 times a power of ten that fits into 400 pixels. At 0.1 units per pixel the
// target is 40 and the power 10; 10 and 20 fit, 50 does not, so the bar stands for 20 units and is
// 200 pixels long. The input has to be above zero.
float GLViewer::scaleBarLength(float units_per_pixel) {
    const float target = 400.0f * units_per_pixel;
    const float power = std::pow(10.0f, std::floor(std::log10(target)));
    float length = power;
    // The factor 10 is reached only if rounding in the logarithm puts the power one decade too
    // low.
    for (const float factor : {1.0f, 2.0f, 5.0f, 10.0f}) {
        if (target < power * factor)
            break;
        length = power * factor;
    }
    return length;
}

std::string GLViewer::scaleBarText() const {
    const float units_per_pixel = scaleBarUnitsPerPixel();
    if (units_per_pixel == 0.0f)
        return std::string();
    const float length = scaleBarLength(units_per_pixel);
    // Fewer decimals as the length grows: 0.5 gives "0.50", 20 gives "20.0" and 200 gives "200".
    const std::string number = length < 1.0f     ? formatNumber(length, 2)
                               : length < 100.0f ? formatNumber(length, 1)
                                                 : formatNumber(length, 0);
    return length_unit_.empty() ? number : number + " " + length_unit_;
}

void GLViewer::drawScaleBar() {
    const float units_per_pixel = scaleBarUnitsPerPixel();
    if (units_per_pixel == 0.0f)
        return;
    const float length = scaleBarLength(units_per_pixel);
    const float w = static_cast<float>(width());
    const float h = static_cast<float>(height());
    const float right = w - 205.0f;
    // The right end is fixed and the left end moves with the zoom. Dividing by the units per pixel
    // turns the length back into pixels, at most about 400.
    const float left = right - length / units_per_pixel;
    const float y = h - 50.0f;
    const Vec3f color = overlayColor();
    const Vec4f line_color(color, 1.0f);
    const int iw = width();
    const int ih = height();
    shape::draw_quad_wire(Rectf(left, y, right, y), line_color, iw, ih, kOverlayDepth);
    shape::draw_quad_wire(Rectf(left, y - 6.0f, left, y + 6.0f), line_color, iw, ih, kOverlayDepth);
    shape::draw_quad_wire(Rectf(right, y - 6.0f, right, y + 6.0f), line_color, iw, ih, kOverlayDepth);

    // Shapes are placed in logical pixels together with the widget's logical size, but text is
    // placed in device pixels, hence the dpi_scaling_ factor on text positions alone.
    text_renderer_->draw(scaleBarText(), ((left + right) / 2.0f - 20.0f) * dpi_scaling_, (y - 18.0f) * dpi_scaling_,
                         18.0f, 1, color, true);
}

void GLViewer::drawColorLegend(const std::string &title, double min, double max, const Texture *colormap) {
    // The texture is null while its creation is deferred, as showChmLegend allows. Title and ticks
    // are held back with the bar.
    if (colormap == nullptr)
        return;
    const float w = static_cast<float>(width());
    const float h = static_cast<float>(height());
    const int iw = width();
    const int ih = height();
    const float bottom = h - 100.0f;
    const float right = w - 150.0f;
    const float bar_height = kLegendBarHeight;
    shape::draw_quad_filled_vertical(Rectf(right - 25.0f, bottom - bar_height, right, bottom), colormap->id(), iw, ih,
                                     kOverlayDepth);

    const Vec3f color = overlayColor();
    const Vec4f line_color(color, 1.0f);
    // Through the middle of the pixel row that holds y: a line along a row boundary may light no pixel.
    const auto tick = [&](float y) {
        const float row = std::floor(y) + 0.5f;
        shape::draw_quad_wire(Rectf(right, row, right + 10.0f, row), line_color, iw, ih, kOverlayDepth);
    };
    if (!legend_categories_.empty()) {
        const std::size_t n = legend_categories_.size();
        // Each category owns an equal slice and its tick sits in the middle: with 3 categories the
        // slices are 70 pixels high and the ticks 35, 105 and 175 above the bottom.
        const float spacing = bar_height / static_cast<float>(n);
        float last_labelled = 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            const float y = bottom - (static_cast<float>(i) + 0.5f) * spacing;
            tick(y);
            // Every category gets a tick, but a number only if it is at least 14 pixels from the
            // last one written. With 30 categories the slices are 7 pixels high, so every second
            // one is numbered. The first has no predecessor to compare with.
            if (i == 0 || std::abs(y - last_labelled) >= 14.0f) {
                text_renderer_->draw(std::to_string(legend_categories_[i]), (right + 14.0f) * dpi_scaling_,
                                     (y - 8.0f) * dpi_scaling_, 14.0f, 1, color, true);
                last_labelled = y;
            }
        }
    } else {
        const bool labelled = hasLabelledRange(min, max);
        for (const LegendTick &t : legendTicks(min, max, bar_height)) {
            const float y = bottom - t.height;
            tick(y);
            if (labelled)
                text_renderer_->draw(formatNumber(t.value, 2), (right + 14.0f) * dpi_scaling_,
                                     (y - 8.0f) * dpi_scaling_, 15.0f, 1, color, true);
        }
    }
    text_renderer_->draw(title, (w - 195.0f) * dpi_scaling_, (h - 350.0f) * dpi_scaling_, 20.0f, 1, color, true);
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
            // A depth outside 0 to 1 lies before the near plane or beyond the far plane. Labels
            // hidden behind other objects are not filtered out.
            if (window.z < 0.0f || window.z > 1.0f)
                continue;
            // The text width comes in device pixels and is brought to logical ones, the unit of
            // the boxes and of the projected position.
            const float w = text_renderer_->string_width(label.text, kLabelFontSize, 1) / dpi_scaling_;
            const float x0 = window.x - w / 2.0f;
            const float y0 = window.y - offset;
            const LabelBox placed{x0, y0, x0 + w, y0 + kLabelBoxHeight};
            // A label that would be cut by the widget's edge is dropped whole, and takes no space
            // from later ones.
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
    // Tree heights go first and win over canopy labels. Their box runs from 24 to 6 pixels above
    // the point, that of a canopy label from 9 above to 9 below, so two labels at the same point
    // overlap by 3 pixels and the canopy label is dropped.
    place(tree_height_labels_, 24.0f);
    place(canopy_labels_, 9.0f);
}

} // namespace tq
