/*
 * Builds and tears down the OpenGL view and keeps the list of models and drawables it shows. The
 * GL context may not exist yet or may already be gone, so GL work goes through makeContextCurrent
 * and ends with doneCurrent when that succeeded. The cleanup frees GL-side objects but leaves the
 * models in place; the destructor runs it first and then frees the models and the camera. Adding
 * or deleting a model makes the last one current and refreshes the point legend before listeners
 * are told. A counter can hold paints back, which keeps the last frame on screen until its last
 * release.
 */
#include "viewer/glviewer.h"

#include <algorithm>
#include <iostream>

#include <QCloseEvent>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include "roaming/roamer.h"

#include <tavmar/core/model.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/renderer/ambient_occlusion.h>
#include <tavmar/renderer/buffer.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/eye_dome_lighting.h>
#include <tavmar/renderer/manipulator.h>
#include <tavmar/renderer/renderer.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/text_renderer.h>
#include <tavmar/renderer/texture_manager.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/setting.h>

#include "voxels/voxel_display.h"
#include "wind/wind_particles.h"

namespace tq {

namespace {

// The twelve edges of a box as lines over its eight corners.
void uploadBoxOutline(Model *model, Drawable *drawable) {
    const Box3f &box = model->bounding_box(false);
    const float x0 = box.min_coord(0), y0 = box.min_coord(1), z0 = box.min_coord(2);
    const float x1 = box.max_coord(0), y1 = box.max_coord(1), z1 = box.max_coord(2);
    // Bit 0 of a corner's index selects the high x, bit 1 the high y and bit 2 the low z, so
    // corner 5 is (x1, y0, z0).
    const std::vector<Vec3f> corners = {Vec3f(x0, y0, z1), Vec3f(x1, y0, z1), Vec3f(x0, y1, z1), Vec3f(x1, y1, z1),
                                        Vec3f(x0, y0, z0), Vec3f(x1, y0, z0), Vec3f(x0, y1, z0), Vec3f(x1, y1, z0)};
    // The two indices of an edge differ in one bit: the first four pairs run along x, the next
    // four along y and the last four along z.
    const std::vector<unsigned int> edges = {0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 4, 6, 1, 3, 5, 7, 0, 4, 2, 6, 1, 5, 3, 7};
    drawable->update_vertex_buffer(corners, false);
    drawable->update_element_buffer(edges);
}

// Frees a model with its renderer (and so its drawables) and its manipulator, in this order.
void releaseModel(Model *model) {
    delete model->renderer();
    // Cleared at once, so that the model holds no dangling pointer while the rest is freed.
    model->set_renderer(nullptr);
    delete model->manipulator();
    model->set_manipulator(nullptr);
    delete model;
}

} // namespace

GLViewer::GLViewer(QWidget *parent)
    : QOpenGLWidget(parent), background_color_(0.0f, 0.0f, 0.0f, 0.0f), uniform_color_(1.0f, 1.0f, 1.0f, 1.0f),
      sun_direction_(0.0f, 0.0f, 1.0f), saved_light_position_(setting::light_position) {
    setFocusPolicy(Qt::WheelFocus);
    // Move events arrive even while no button is pressed.
    setMouseTracking(true);
    setMinimumSize(600, 400);

    camera_ = new Camera;
    camera_->setType(Camera::ORTHOGRAPHIC);
    camera_->setUpVector(Vec3f(0.0f, 0.0f, 1.0f), true);
    camera_->setViewDirection(Vec3f(-1.0f, 0.0f, 0.0f));
    camera_->showEntireScene();

    roamer_ = new Roamer(this);

    // Every camera change schedules a repaint.
    tq::connect(&camera_->changed, static_cast<QWidget *>(this), static_cast<void (QWidget::*)()>(&QWidget::update));

    // Both exist before any context does. The cleanup frees them when there is a context, the
    // destructor otherwise.
    voxel_display_ = new VoxelDisplay(this);
    wind_particles_ = new WindParticles(this);
}

GLViewer::~GLViewer() {
    // The cleanup has to come before the models are freed, because releaseTextures walks models_
    // and their drawables. The context stays current until the renderers are gone, since GL
    // objects can only be deleted with it.
    const bool current = makeContextCurrent();
    if (current)
        cleanup();
    // The models still shown go with the widget, in the order deleteModel frees them.
    for (Model *model : models_)
        releaseModel(model);
    models_.clear();
    // Without a context they never made GL objects.
    delete voxel_display_;
    voxel_display_ = nullptr;
    delete wind_particles_;
    wind_particles_ = nullptr;
    delete camera_;
    camera_ = nullptr;
    if (current)
        doneCurrent();
    // A context that went before the widget left no cleanup to run.
    std::vector<const GLViewer *> &users = viewersWithGL();
    users.erase(std::remove(users.begin(), users.end(), this), users.end());
}

bool GLViewer::makeContextCurrent() {
    // isValid stays false until the widget's GL resources have been made, so a widget not yet
    // shown takes the path without a context.
    if (context() == nullptr || !isValid())
        return false;
    makeCurrent();
    return true;
}

void GLViewer::addModel(Model *model) {
    if (model == nullptr) {
        LOG(WARNING) << "Model is NULL.";
        return;
    }
    if (std::find(models_.begin(), models_.end(), model) != models_.end()) {
        LOG(WARNING) << "Model has already been added to the viewer.";
        return;
    }
    if (model->points().empty()) {
        LOG(WARNING) << "Model does not have vertices. Only complete model can be added to the viewer.";
        return;
    }
    // The drawables fill their buffers at their first draw, so a widget without a context yet makes no GL call.
    const bool current = makeContextCurrent();
    auto *renderer = new Renderer(model, true);
    model->bounding_box(true);
    LinesDrawable *box = renderer->add_lines_drawable("bbox");
    box->set_update_func(uploadBoxOutline);
    box->set_uniform_coloring(Vec4f(1.0f, 0.0f, 0.0f, 1.0f));
    // For a cloud, each refill of the buffers also writes the ground index buffer, so hidden
    // ground points stay hidden after a refill. The function keeps plain pointers to the viewer
    // and the cloud; releaseModel frees the drawables before the cloud.
    if (auto *cloud = dynamic_cast<PointCloud *>(model)) {
        for (PointsDrawable *points : renderer->points_drawables())
            points->set_update_func([this, cloud](Model *, Drawable *drawable) {
                buffer::update(cloud, static_cast<PointsDrawable *>(drawable));
                uploadGroundIndices(cloud, drawable);
            });
    }
    if (current)
        doneCurrent();
    // A model added later takes on the shading and the ground hiding already switched on for the
    // others.
    if (surface_shading_)
        applySurfaceShading(model);
    if (ground_points_hidden_)
        applyGroundPointsHidden(model);

    models_.push_back(model);
    const int previous = current_model_;
    current_model_ = static_cast<int>(models_.size()) - 1;
    if (current_model_ != previous) {
        // Refreshed before the signal, so that a slot reading legendMin and legendMax sees the
        // range for the new current model.
        refreshPointLegendRange();
        emit currentModelChanged();
        LOG(INFO) << "Current model: index [" << current_model_ << "], name [ " << model->name() << " ]";
    }
}

void GLViewer::deleteModel(Model *model) {
    if (model == nullptr) {
        LOG(WARNING) << "Model is NULL.";
        return;
    }
    const auto position = std::find(models_.begin(), models_.end(), model);
    if (position == models_.end()) {
        LOG(WARNING) << "No such model: " << model->name();
        return;
    }
    // Sent while the model is still listed and intact, so that listeners can drop their pointers
    // to it.
    emit modelAboutToBeDeleted(model);
    // Copied because the message below is printed after the model is freed.
    const std::string name = model->name();
    models_.erase(position);
    // The marks of the last pick lead to models by pointer, so they must not outlive this one.
    pick_models_.clear();

    // The waiting colourings are keyed by drawable address. An entry left behind could be taken
    // for that of a new drawable at the same address, so they go before the renderer does.
    if (Renderer *renderer = model->renderer()) {
        for (const PointsDrawable *drawable : renderer->points_drawables())
            pending_drawables_.erase(drawable);
        for (const TrianglesDrawable *drawable : renderer->triangles_drawables())
            pending_drawables_.erase(drawable);
    }
    const bool current = makeContextCurrent();
    releaseModel(model);
    if (current)
        doneCurrent();

    // Becomes -1 when the list is empty, the value for no current model.
    current_model_ = static_cast<int>(models_.size()) - 1;
    // The cached ranks counted the values of the deleted model too; the next discrete colouring
    // counts again.
    discrete_ranks_.clear();
    if (models_.empty()) {
        color_legend_shown_ = false;
        scale_bar_shown_ = false;
        legend_title_.clear();
        legend_texture_ = nullptr;
        legend_min_ = 0.0;
        legend_max_ = 0.0;
        legend_categories_.clear();
        point_legend_property_.clear();
        LOG(INFO) << "All models removed — color legend and scale bar hidden.";
    }
    std::cout << "Model deleted: " << name << std::endl;
    refreshPointLegendRange();
    emit currentModelChanged();
    if (current_model_ >= 0)
        LOG(INFO) << "Current model: " << current_model_ << ", " << models_[current_model_]->name();
}

bool GLViewer::addDrawable(Drawable *drawable) {
    if (drawable == nullptr) {
        LOG(WARNING) << "Drawable is empty";
        return false;
    }
    // A drawable listed twice would be freed twice by cleanup.
    if (std::find(drawables_.begin(), drawables_.end(), drawable) != drawables_.end()) {
        LOG(WARNING) << "Drawable has already been added to the viewer";
        return false;
    }
    drawables_.push_back(drawable);
    return true;
}

Model *GLViewer::currentModel() {
    if (current_model_ < 0 || current_model_ >= static_cast<int>(models_.size()))
        return nullptr;
    return models_[current_model_];
}

void GLViewer::fitScreen(Model *model) {
    if (model == nullptr && models_.empty() && drawables_.empty())
        return;
    Box3f box;
    if (model != nullptr) {
        box = model->bounding_box(false);
    } else {
        for (const Model *m : models_)
            box.grow(m->bounding_box(false));
        for (const Drawable *d : drawables_)
            box.grow(d->bounding_box());
    }
    // When no valid box results, the camera stays as it is and only the repaint is asked for.
    if (box.is_valid()) {
        camera_->setSceneBoundingBox(box.min_point(), box.max_point());
        camera_->showEntireScene();
    }
    update();
}

void GLViewer::cleanup() {
    // The caller must have made this widget's own context current; under another context the
    // deletions would hit the wrong objects.
    if (context() == nullptr || QOpenGLContext::currentContext() != context())
        return;
    delete edl_;
    edl_ = nullptr;
    delete pick_fbo_;
    pick_fbo_ = nullptr;
    delete ssao_;
    ssao_ = nullptr;
    // The roamer gives up its GL objects but lives on, while the voxel display and the wind
    // particles are freed and their accessors return null from here on.
    roamer_->releaseGL();
    if (voxel_display_ != nullptr) {
        voxel_display_->releaseGL();
        delete voxel_display_;
        voxel_display_ = nullptr;
    }
    if (wind_particles_ != nullptr) {
        wind_particles_->releaseGL();
        delete wind_particles_;
        wind_particles_ = nullptr;
    }
    delete corner_axes_;
    corner_axes_ = nullptr;
    delete text_renderer_;
    text_renderer_ = nullptr;
    for (Drawable *drawable : drawables_)
        delete drawable;
    drawables_.clear();
    // The shared caches go with their last user; whatever this widget keeps asks for its textures again.
    releaseTextures();
    std::vector<const GLViewer *> &users = viewersWithGL();
    const auto self = std::find(users.begin(), users.end(), this);
    // A widget that was not counted as a user, or was already taken out, stops here and leaves the
    // shared caches alone.
    if (self == users.end())
        return;
    users.erase(self);
    cleaned_up_ = true;
    // With two viewers set up, the first cleanup leaves one user and the caches stay; the second
    // one frees them.
    if (users.empty()) {
        ShaderManager::terminate();
        TextureManager::terminate();
    }
}

std::vector<const GLViewer *> &GLViewer::viewersWithGL() {
    static std::vector<const GLViewer *> viewers;
    return viewers;
}

void GLViewer::closeEvent(QCloseEvent *event) {
    // Closing frees the GL side only. The models stay, and cleaned_up_ makes the next paint set GL
    // up again.
    if (makeContextCurrent()) {
        cleanup();
        doneCurrent();
    }
    QOpenGLWidget::closeEvent(event);
}

void GLViewer::paintEvent(QPaintEvent *event) {
    // Compared in device pixels: 600 x 400 at a ratio of 1.5 is 900 x 600, so a change of the
    // screen's scale also draws a new frame.
    const QSize size = this->size() * devicePixelRatioF();
    // Before the first frame there is nothing to keep on screen, so a hold does not apply yet.
    if (frame_holds_ > 0 && frame_count_ > 0 && size == last_frame_size_) {
        frame_held_back_ = true;
        return;
    }
    last_frame_size_ = size;
    QOpenGLWidget::paintEvent(event);
}

void GLViewer::holdFrames(bool held) {
    // Two holds and one release leave the count at 1, still held. A release too many stops at 0
    // instead of going negative.
    frame_holds_ = held ? frame_holds_ + 1 : std::max(frame_holds_ - 1, 0);
    if (frame_holds_ == 0 && frame_held_back_) {
        frame_held_back_ = false;
        update();
    }
}

void GLViewer::timerEvent(QTimerEvent *event) {
    QOpenGLWidget::timerEvent(event);
    // The timer's id is not looked at: a tick of whichever timer runs on the widget asks for a
    // repaint.
    update();
}

} // namespace tq
