// The display switches: sun, effects, background, point size, ground hiding, surface shading.

#include "viewer/glviewer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <tavmar/algorithm/point_cloud_normals.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/renderer.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/setting.h>

namespace tq {

namespace {

// The points of the cloud that are neither ground (class 2) nor deleted, in ascending order; false when the
// cloud has no classification.
bool nonGroundIndices(const PointCloud &cloud, std::vector<unsigned int> &indices) {
    // Emptied before the classification check, so a false return leaves no indices from an earlier
    // call.
    indices.clear();
    const auto classes = get_property(cloud, prop::classification);
    if (!classes)
        return false;
    const std::vector<unsigned short> &values = classes.vector();
    const auto deleted = get_property(cloud, prop::deleted);
    // The deleted flags are read only when the cloud has garbage and carries the property;
    // otherwise every point counts as present.
    const bool check_deleted = cloud.has_garbage() && deleted;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // An index is the point's slot in the cloud, with deleted points still counted. Classes
        // {2, 5, 2, 3} with nothing deleted give {1, 3}.
        if (values[i] != 2 && !(check_deleted && deleted[PointCloud::Vertex(static_cast<int>(i))]))
            indices.push_back(static_cast<unsigned int>(i));
    }
    // True only says that a classification exists: a cloud of ground points alone also gets here,
    // with no indices.
    return true;
}

} // namespace

// Both angles are in degrees. Azimuth turns from +y towards +x and elevation rises from the xy
// plane, so (90, 0) gives (1, 0, 0), (90, 30) gives about (0.87, 0, 0.5) and (0, 90) gives (0, 0,
// 1). The result has unit length.
void GLViewer::setSunDirection(float azimuth, float elevation) {
    const float a = azimuth * 3.1415927f / 180.0f;
    const float e = elevation * 3.1415927f / 180.0f;
    sun_direction_ = Vec3f(std::sin(a) * std::cos(e), std::cos(a) * std::cos(e), std::sin(e));
    update();
}

void GLViewer::setSunFixed(bool fixed) {
    // Repeating the same state must do nothing: a second true would save the light position held
    // while fixed over the one to be restored later.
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
    // The clear colour is state of the GL context, so it is set only when the context can be made
    // current. The member keeps the colour in either case.
    if (makeContextCurrent()) {
        context()->functions()->glClearColor(color[0], color[1], color[2], color[3]);
        doneCurrent();
    }
    update();
}

void GLViewer::increasePointSize() {
    if (models_.empty())
        return;
    // Used for the log alone: it ends as the size of the last drawable visited, or stays 1 when no
    // model has a points drawable.
    float size = 1.0f;
    for (Model *model : models_) {
        for (PointsDrawable *drawable : model->renderer()->points_drawables()) {
            // Each drawable grows from its own size, so different sizes keep their distance.
            size = drawable->point_size() + 1.0f;
            drawable->set_point_size(size);
        }
    }
    update();
    LOG(INFO) << "Point size increased. Current point size: " << size;
}

void GLViewer::decreasePointSize() {
    if (models_.empty())
        return;
    float size = 1.0f;
    for (Model *model : models_) {
        for (PointsDrawable *drawable : model->renderer()->points_drawables()) {
            // The size stops at 1, so 3 becomes 2 but 1.5 becomes 1. Sizes that meet at 1 stay
            // equal when they are increased again.
            size = std::max(drawable->point_size() - 1.0f, 1.0f);
            drawable->set_point_size(size);
        }
    }
    update();
    LOG(INFO) << "Point size decreased. Current point size: " << size;
}

void GLViewer::setGroundPointsHidden(bool hidden) {
    // Stored before the loop, because applyGroundPointsHidden takes the flag from the member.
    ground_points_hidden_ = hidden;
    for (Model *model : models_)
        applyGroundPointsHidden(model);
    update();
}

// Switches between showing all points and only the non-ground ones by changing the element buffer,
// without uploading the positions again where that is possible. Models that are not point clouds
// are skipped.
void GLViewer::applyGroundPointsHidden(Model *model) {
    auto *cloud = dynamic_cast<PointCloud *>(model);
    if (cloud == nullptr || cloud->renderer() == nullptr)
        return;
    std::vector<unsigned int> indices;
    // A cloud without a classification gives false here and is shown whole, even while ground
    // points are hidden.
    const bool hide = ground_points_hidden_ && nonGroundIndices(*cloud, indices);
    if (hide)
        LOG(INFO) << "Showing " << indices.size() << " of " << cloud->vertices_size() << " points";
    // Without a context the rebuild at the next draw hides them.
    const bool current = makeContextCurrent();
    for (PointsDrawable *drawable : cloud->renderer()->points_drawables()) {
        // The indices can be changed in place only with a current context and a vertex buffer
        // holding one vertex per point; otherwise the drawable is marked for a rebuild. When the
        // ground comes back, a cloud with garbage is rebuilt too, since drawing without indices
        // would include its deleted points.
        if (!current || drawable->vertex_buffer() == 0 || drawable->num_vertices() != cloud->vertices_size())
            drawable->update();
        else if (hide)
            drawable->update_element_buffer(indices);
        else if (cloud->has_garbage())
            drawable->update();
        else
            drawable->disable_element_buffer();
    }
    if (current)
        doneCurrent();
}

// Makes no context current itself, so the caller needs one, and the positions must be uploaded
// first because their count is compared below. The drawable is left alone when the ground is shown
// or the cloud has no classification.
void GLViewer::uploadGroundIndices(PointCloud *cloud, Drawable *drawable) {
    std::vector<unsigned int> indices;
    if (!ground_points_hidden_ || !nonGroundIndices(*cloud, indices))
        return;
    // Only indices into the positions just uploaded: a cloud whose size changed is indexed afresh.
    if (drawable->num_vertices() == cloud->vertices_size())
        drawable->update_element_buffer(indices);
}

void GLViewer::setSurfaceShading(bool enabled) {
    surface_shading_ = enabled;
    // Only switching on touches the models. Switching off keeps the normals that were computed and
    // just changes the flag.
    if (enabled) {
        for (Model *model : models_)
            applySurfaceShading(model);
    }
    update();
}

void GLViewer::applySurfaceShading(Model *model) {
    auto *cloud = dynamic_cast<PointCloud *>(model);
    if (cloud == nullptr || cloud->renderer() == nullptr)
        return;
    // Normals the cloud already has are reused; they are estimated only when there are none. If
    // the estimate fails, the drawables stay as they are.
    if (!get_property(*cloud, prop::normal) && !PointCloudNormals::estimate(cloud, 16, false))
        return;
    // Looked up again, because the estimate may have just added the property.
    const auto normals = get_property(*cloud, prop::normal);
    const bool current = makeContextCurrent();
    for (PointsDrawable *drawable : cloud->renderer()->points_drawables()) {
        // Normals pair with positions by index, so they go up alone only when the counts agree;
        // any other drawable is rebuilt.
        if (current && drawable->num_vertices() == normals.vector().size())
            drawable->update_normal_buffer(normals.vector(), false);
        else
            drawable->update();
        drawable->set_lighting_two_sides(false);
    }
    if (current)
        doneCurrent();
}

void GLViewer::showColorLegend(bool shown) {
    color_legend_shown_ = shown;
    update();
}

} // namespace tq
