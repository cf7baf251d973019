#include "viewer/glviewer.h"

#include <algorithm>
#include <iostream>

#include <QCloseEvent>
#include <QOpenGLContext>

#include <tavmar/core/model.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/text_renderer.h>
#include <tavmar/renderer/texture_manager.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/setting.h>

namespace tq {

GLViewer::GLViewer(QWidget *parent)
    : QOpenGLWidget(parent), background_color_(0.0f, 0.0f, 0.0f, 0.0f), uniform_color_(1.0f, 1.0f, 1.0f, 1.0f),
      sun_direction_(0.0f, 0.0f, 1.0f), saved_light_position_(setting::light_position) {
    setFocusPolicy(Qt::WheelFocus);
    setMouseTracking(true);
    setMinimumSize(600, 400);

    camera_ = new Camera;
    camera_->setType(Camera::ORTHOGRAPHIC);
    camera_->setUpVector(Vec3f(0.0f, 0.0f, 1.0f), true);
    camera_->setViewDirection(Vec3f(-1.0f, 0.0f, 0.0f));
    camera_->showEntireScene();

    // Every camera change schedules a repaint.
    tq::connect(&camera_->changed, static_cast<QWidget *>(this), static_cast<void (QWidget::*)()>(&QWidget::update));
}

GLViewer::~GLViewer() {
    const bool current = makeContextCurrent();
    if (current)
        cleanup();
    // The models still shown go with the widget, in the order deleteModel frees them.
    for (Model *model : models_)
        delete model;
    models_.clear();
    delete camera_;
    camera_ = nullptr;
    if (current)
        doneCurrent();
}

bool GLViewer::makeContextCurrent() {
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
    models_.push_back(model);
    const int previous = current_model_;
    current_model_ = static_cast<int>(models_.size()) - 1;
    if (current_model_ != previous) {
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
    emit modelAboutToBeDeleted(model);
    const std::string name = model->name();
    models_.erase(position);

    const bool current = makeContextCurrent();
    delete model;
    if (current)
        doneCurrent();

    current_model_ = static_cast<int>(models_.size()) - 1;
    discrete_ranks_.clear();
    if (models_.empty()) {
        color_legend_shown_ = false;
        scale_bar_shown_ = false;
        legend_title_.clear();
        legend_texture_ = nullptr;
        legend_min_ = 0.0f;
        legend_max_ = 0.0f;
        legend_categories_.clear();
        LOG(INFO) << "All models removed — color legend and scale bar hidden.";
    }
    std::cout << "Model deleted: " << name << std::endl;
    emit currentModelChanged();
    if (current_model_ >= 0)
        LOG(INFO) << "Current model: " << current_model_ << ", " << models_[current_model_]->name();
}

Model *GLViewer::currentModel() {
    if (current_model_ < 0 || current_model_ >= static_cast<int>(models_.size()))
        return nullptr;
    return models_[current_model_];
}

void GLViewer::fitScreen(Model *model) {
    if (model == nullptr && models_.empty())
        return;
    Box3f box;
    if (model != nullptr) {
        box = model->bounding_box(false);
    } else {
        for (const Model *m : models_)
            box.grow(m->bounding_box(false));
    }
    if (box.is_valid()) {
        camera_->setSceneBoundingBox(box.min_point(), box.max_point());
        camera_->showEntireScene();
    }
    update();
}

void GLViewer::cleanup() {
    if (context() == nullptr || QOpenGLContext::currentContext() != context())
        return;
    delete text_renderer_;
    text_renderer_ = nullptr;
    ShaderManager::terminate();
    TextureManager::terminate();
}

void GLViewer::closeEvent(QCloseEvent *event) {
    if (makeContextCurrent()) {
        cleanup();
        doneCurrent();
    }
    QOpenGLWidget::closeEvent(event);
}

void GLViewer::timerEvent(QTimerEvent *event) {
    QOpenGLWidget::timerEvent(event);
    update();
}

} // namespace tq
