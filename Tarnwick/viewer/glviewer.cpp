#include "viewer/glviewer.h"

#include <algorithm>
#include <iostream>

#include <QCloseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <tavmar/core/model.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/setting.h>

namespace tq {

GLViewer::GLViewer(QWidget *parent) : QOpenGLWidget(parent), background_color_(0.0f, 0.0f, 0.0f, 0.0f) {
    setFocusPolicy(Qt::WheelFocus);
    setMouseTracking(true);
    setMinimumSize(600, 400);
}

GLViewer::~GLViewer() {
    cleanup();
    for (Model *model : models_)
        delete model;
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
    delete model;
    current_model_ = static_cast<int>(models_.size()) - 1;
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

void GLViewer::fitScreen(Model *) {
    update();
}

void GLViewer::cleanup() {}

void GLViewer::viewTop() const {}
void GLViewer::viewBottom() const {}
void GLViewer::viewFront() const {}
void GLViewer::viewBack() const {}
void GLViewer::viewLeft() const {}
void GLViewer::viewRight() const {}
void GLViewer::viewPan() const {}

void GLViewer::setPerspectiveMode() {
    if (!models_.empty())
        orthographic_ = false;
}

void GLViewer::setOrthographicMode() {
    if (!models_.empty())
        orthographic_ = true;
}

void GLViewer::setAutoPivotPoint() {}
void GLViewer::setManualPivotPoint() {}
void GLViewer::increasePointSize() {}
void GLViewer::decreasePointSize() {}

void GLViewer::showColorLegend(bool shown) {
    color_legend_shown_ = shown;
    update();
}

void GLViewer::setBackgroundColor(const Vec<4, float> &color) {
    background_color_ = color;
    update();
}

bool GLViewer::saveSnapshot(const QString &) {
    return false;
}

void GLViewer::closeEvent(QCloseEvent *event) {
    cleanup();
    QOpenGLWidget::closeEvent(event);
}

void GLViewer::initializeGL() {
    background_color_ = setting::background_color;
}

void GLViewer::paintGL() {
    QOpenGLFunctions *gl = context()->functions();
    gl->glClearColor(background_color_[0], background_color_[1], background_color_[2], background_color_[3]);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

} // namespace tq
