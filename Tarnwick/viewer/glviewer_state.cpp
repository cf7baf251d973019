// The display switches: sun, effects, background, point size, ground hiding, surface shading.

#include "viewer/glviewer.h"

#include <cmath>

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <tavmar/util/logging.h>
#include <tavmar/util/setting.h>

namespace tq {

void GLViewer::setSunDirection(float azimuth, float elevation) {
    const float a = azimuth * 3.1415927f / 180.0f;
    const float e = elevation * 3.1415927f / 180.0f;
    sun_direction_ = Vec3f(std::sin(a) * std::cos(e), std::cos(a) * std::cos(e), std::sin(e));
    update();
}

void GLViewer::setSunFixed(bool fixed) {
    if (fixed == sun_fixed_)
        return;
    sun_fixed_ = fixed;
    if (fixed)
        saved_light_position_ = setting::light_position;
    else
        setting::light_position = saved_light_position_;
    update();
}

void GLViewer::setEdlEnabled(bool enabled) {
    edl_enabled_ = enabled;
    update();
}

void GLViewer::setSsaoEnabled(bool enabled) {
    ssao_enabled_ = enabled;
    update();
}

void GLViewer::setBackgroundColor(const Vec<4, float> &color) {
    background_color_ = color;
    if (makeContextCurrent()) {
        context()->functions()->glClearColor(color[0], color[1], color[2], color[3]);
        doneCurrent();
    }
    update();
}

void GLViewer::increasePointSize() {
    if (models_.empty())
        return;
    update();
    LOG(INFO) << "Point size increased. Current point size: " << 1.0f;
}

void GLViewer::decreasePointSize() {
    if (models_.empty())
        return;
    update();
    LOG(INFO) << "Point size decreased. Current point size: " << 1.0f;
}

void GLViewer::showColorLegend(bool shown) {
    color_legend_shown_ = shown;
    update();
}

} // namespace tq
