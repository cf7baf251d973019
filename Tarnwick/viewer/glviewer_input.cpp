// Keyboard and mouse: the key table, the camera gestures, the pivot pick and the coordinate under the mouse.

#include "viewer/glviewer.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTimer>
#include <QWheelEvent>

#include "model_frame.h"
#include "roaming/roamer.h"

#include <tavmar/core/graph.h>
#include <tavmar/core/model.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/key_frame_interpolator.h>
#include <tavmar/renderer/manipulated_camera_frame.h>
#include <tavmar/renderer/read_pixel.h>
#include <tavmar/renderer/renderer.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

const float kPi = 3.14159265358979f;

// Text already at or beyond the width comes back uncut; the size test also keeps width -
// text.size() from wrapping round, since both are unsigned.
std::string padded(const std::string &text, std::size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// One space and 66 dashes make 67 columns, the same width that entry() pads its lines to, so rules
// and rows end in the same column.
std::string separator() {
    return " " + std::string(66, '-') + "\n";
}

// Two spaces, the key in 21 columns, the description; padded to 67 columns unless it ends in its own tail.
std::string entry(const std::string &key, const std::string &description, const std::string &tail = "") {
    // For "F1:" and "Help" this gives 2 + 21 + 4 = 27 characters, which the next line fills with
    // 40 spaces to reach 67. A key longer than 21 characters is not cut; it pushes its description
    // to the right.
    const std::string line = "  " + padded(key, 21) + description;
    return (tail.empty() ? padded(line, 67) : line + tail) + "\n";
}

} // namespace

// The text is built by hand and is not derived from runKey() or the mouse handlers, so a changed
// binding has to be changed here as well.
std::string GLViewer::usage() const {
    return separator() + padded(" Viewer usage:", 67) + "\n" + separator() + entry("F1:", "Help") + separator() +
           entry("Ctrl + 'o':", "Open file") + entry("Ctrl + 's':", "Save file") +
           entry("Delete:", "Delete current model") + entry("',' or '.':", "Switch between models") + separator() +
           entry("'p':", "Toggle perspective/orthographic projection)", "\t") +
           entry("Left:", "Orbit-rotate the camera") + entry("Right:", "Move up/down/left/right") +
           entry("Middle or Wheel:", "Zoom in/out") + entry("Ctrl + '='/'-':", "Zoom in/out") +
           entry("Left/Right", "Turn camera left/right") + entry("Ctrl + Left/Right:", "Move camera left/right") +
           entry("Up/Down:", "Move camera forward/backward") + entry("Ctrl + Up/Down:", "Move camera up/down") +
           separator() + entry("'f':", "Fit screen (all models)") + entry("'c':", "Fit screen (current model only)") +
           entry("Shift + Left/Right:", "Zoom to target/Zoom to fit screen") + separator() +
           entry("'='/'-':", "Increase/Decrease point size (line width)") +
           entry("'a':", "Toggle axes", std::string(9, '\t')) + entry("'b':", "Toggle borders", std::string(8, '\t')) +
           entry("'e':", "Toggle edges", std::string(7, '\t') + "    ") + entry("'v':", "Toggle vertices") +
           entry("'m':", "Toggle smooth shading (for SurfaceMesh)") +
           entry("'d':", "Print model info (drawables, properties)") + separator();
}

void GLViewer::keyPressEvent(QKeyEvent *event) {
    // The roamer sees each key first. One that it takes reaches neither the key table nor the base
    // class, and this handler requests no repaint for it.
    if (roamer_->keyPressEvent(event))
        return;
    // The result is not used here: a key without a binding also goes on to the base class and is
    // followed by a repaint.
    runKey(event->key(), event->modifiers());
    QOpenGLWidget::keyPressEvent(event);
    update();
}

// Runs the action bound to a key and returns whether the combination has a binding. True does not
// mean that something changed: Delete without a current model, or 'm' on a point cloud, does
// nothing and still returns true. The caller is left to request the repaint.
bool GLViewer::runKey(int key, Qt::KeyboardModifiers modifiers) {
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    // Qt can report arrow keys with the keypad modifier, as it does on macOS. Left in place, it
    // would make both exact comparisons below fail and no arrow binding would match.
    if (arrow)
        modifiers &= ~Qt::KeypadModifier;
    // These are comparisons for equality, not bit tests, so an extra modifier rules a binding out:
    // Ctrl+Shift+Left matches neither the plain nor the Ctrl entry.
    const bool none = modifiers == Qt::NoModifier;
    const bool ctrl = modifiers == Qt::ControlModifier;
    const bool alt = modifiers == Qt::AltModifier;
    ManipulatedCameraFrame *frame = camera_->frame();
    // A key step is 5% of the scene radius, so movement suits the size of the data: a radius of 10
    // gives steps of 0.5.
    const float step = 0.05f * camera_->sceneRadius();
    // Takes an offset along the camera's own axes and turns it into the coordinates translate()
    // works in, so "left" stays left on screen whichever way the camera faces. Forward is negative
    // z, as the Up key shows.
    const auto move = [frame](const Vec3f &local) { frame->translate(frame->inverseTransformOf(local)); };

    if (key == Qt::Key_F1 && none) {
        std::cout << usage() << std::endl;
    } else if (key == Qt::Key_Left && none) {
        // One degree per key event, given in radians; the Right key uses the same angle with the
        // opposite sign.
        frame->action_turn(kPi / 180.0f, camera_);
    } else if (key == Qt::Key_Right && none) {
        frame->action_turn(-kPi / 180.0f, camera_);
    } else if (key == Qt::Key_Left && ctrl) {
        move(Vec3f(-step, 0.0f, 0.0f));
    } else if (key == Qt::Key_Right && ctrl) {
        move(Vec3f(step, 0.0f, 0.0f));
    } else if (key == Qt::Key_Up && none) {
        move(Vec3f(0.0f, 0.0f, -step));
    } else if (key == Qt::Key_Down && none) {
        move(Vec3f(0.0f, 0.0f, step));
    } else if (key == Qt::Key_Up && ctrl) {
        move(Vec3f(0.0f, step, 0.0f));
    } else if (key == Qt::Key_Down && ctrl) {
        move(Vec3f(0.0f, -step, 0.0f));
    } else if (key == Qt::Key_A && none) {
        if (corner_axes_ != nullptr)
            corner_axes_->set_visible(!corner_axes_->is_visible());
    } else if (key == Qt::Key_C && none) {
        if (Model *model = currentModel())
            fitScreen(model);
    } else if (key == Qt::Key_F && none) {
        fitScreen();
    } else if (key == Qt::Key_P && none) {
        camera_->setType(camera_->type() == Camera::PERSPECTIVE ? Camera::ORTHOGRAPHIC : Camera::PERSPECTIVE);
    } else if (key == Qt::Key_Space && none) {
        // The temporary frame is given only the pivot as its position; it lives on the stack and
        // serves just this one alignment.
        Frame reference;
        reference.setPosition(camera_->pivotPoint());
        frame->alignWithFrame(&reference, true, 0.0f);
    } else if (key == Qt::Key_Minus && ctrl) {
        frame->action_zoom(-1, camera_);
    } else if (key == Qt::Key_Equal && ctrl) {
        frame->action_zoom(1, camera_);
    } else if (key == Qt::Key_K && alt) {
        camera_->keyframe_interpolator->add_keyframe(*frame);
        // The scene radius grows to take in the camera position just stored as a key frame, and
        // never shrinks here: with radius 10 and the camera 25 from the centre it becomes 25. The
        // arrow-key step and the margin in modelUnderPixel() follow the radius, so they grow too.
        const float distance = (camera_->position() - camera_->sceneCenter()).length();
        camera_->setSceneRadius(std::max(camera_->sceneRadius(), distance));
    } else if (key == Qt::Key_D && ctrl) {
        camera_->keyframe_interpolator->delete_path();
        if (!models_.empty()) {
            // With the path gone, the scene bounds are taken from the models alone again, which
            // drops any growth of the radius made when key frames were added. If no model has a
            // valid box, the bounds stay as they are.
            Box3f box;
            for (const Model *model : models_)
                box.grow(model->bounding_box(false));
            if (box.is_valid())
                camera_->setSceneBoundingBox(box.min_point(), box.max_point());
        }
    } else if (key == Qt::Key_K && ctrl) {
        KeyFrameInterpolator *path = camera_->keyframe_interpolator;
        // The same combination starts and stops the playback, depending on whether it is running.
        if (path->is_interpolation_started())
            path->stop_interpolation();
        else
            path->start_interpolation();
    } else if ((key == Qt::Key_BracketLeft || key == Qt::Key_BracketRight) && none) {
        // Applies to the line drawables of all models, not just the current one. Each press
        // changes the width by 1 and the result is held at 1 or more, so 1.5 goes to 1 and not to
        // 0.5.
        for (Model *model : models_) {
            for (LinesDrawable *drawable : model->renderer()->lines_drawables()) {
                const float width = drawable->line_width() + (key == Qt::Key_BracketRight ? 1.0f : -1.0f);
                drawable->set_line_width(std::max(width, 1.0f));
            }
        }
    } else if (key == Qt::Key_Minus && none) {
        decreasePointSize();
    } else if (key == Qt::Key_Equal && none) {
        increasePointSize();
    } else if (key == Qt::Key_Comma && none) {
        switchModel(-1);
    } else if (key == Qt::Key_Period && none) {
        switchModel(1);
    } else if (key == Qt::Key_Delete && none) {
        if (Model *model = currentModel())
            deleteModel(model);
    } else if ((key == Qt::Key_E || key == Qt::Key_V) && none) {
        if (Model *model = currentModel()) {
            // Lines and points drawables share the State base, so one toggle serves both keys. The
            // pointer stays null when the model has no drawable of that name, and the key then
            // does nothing.
            State *drawable = nullptr;
            if (key == Qt::Key_E)
                drawable = model->renderer()->get_lines_drawable("edges");
            else
                drawable = model->renderer()->get_points_drawable("vertices");
            if (drawable != nullptr)
                drawable->set_visible(!drawable->is_visible());
        }
    } else if ((key == Qt::Key_B || key == Qt::Key_L || key == Qt::Key_M) && none) {
        // The cast yields null for another kind of model and also when there is no current model,
        // so this one test covers both cases.
        if (auto *mesh = dynamic_cast<SurfaceMesh *>(currentModel())) {
            Renderer *renderer = mesh->renderer();
            if (key == Qt::Key_B) {
                if (LinesDrawable *borders = renderer->get_lines_drawable("borders"))
                    borders->set_visible(!borders->is_visible());
            } else if (key == Qt::Key_L) {
                if (PointsDrawable *locks = renderer->get_points_drawable("locks"))
                    locks->set_visible(!locks->is_visible());
            } else if (TrianglesDrawable *faces = renderer->get_triangles_drawable("faces")) {
                faces->set_smooth_shading(!faces->smooth_shading());
            }
        }
    } else if (key == Qt::Key_D && none) {
        if (Model *model = currentModel())
            printModelStatistics(model);
    } else if (key == Qt::Key_R && none) {
        // Reloading shaders makes OpenGL calls, and a key event arrives without a current context.
        // The context is released only if it was obtained.
        if (makeContextCurrent()) {
            ShaderManager::reload();
            doneCurrent();
        }
    } else {
        return false;
    }
    return true;
}

// Writes to standard output. The model and its renderer must both exist, as they are used without
// a test. A model that is none of the three types gets no line of counts, but its drawables and
// properties are still listed.
void GLViewer::printModelStatistics(Model *model) const {
    std::cout << "----------- " << file_system::simple_name(model->name()) << " -----------\n";
    if (const auto *mesh = dynamic_cast<const SurfaceMesh *>(model))
        std::cout << "Model is a surface mesh. #face: " << mesh->n_faces() << ", #vertex: " << mesh->n_vertices()
                  << ", #edge: " << mesh->n_edges() << std::endl;
    else if (const auto *cloud = dynamic_cast<const PointCloud *>(model))
        std::cout << "Model is a point cloud. #vertex: " << cloud->n_vertices() << std::endl;
    else if (const auto *graph = dynamic_cast<const Graph *>(model))
        std::cout << "Model is a graph. #vertex: " << graph->n_vertices() << ", #edge: " << graph->n_edges()
                  << std::endl;
    const Renderer *renderer = model->renderer();
    if (!renderer->points_drawables().empty()) {
        std::cout << "Points drawables:\n";
        for (const PointsDrawable *drawable : renderer->points_drawables())
            drawable->buffer_stats(std::cout);
    }
    if (!renderer->lines_drawables().empty()) {
        std::cout << "Lines drawables:\n";
        for (const LinesDrawable *drawable : renderer->lines_drawables())
            drawable->buffer_stats(std::cout);
    }
    if (!renderer->triangles_drawables().empty()) {
        std::cout << "Triangles drawables:\n";
        for (const TrianglesDrawable *drawable : renderer->triangles_drawables())
            drawable->buffer_stats(std::cout);
    }
    model->property_stats(std::cout);
}

// Moves the current model by step and wraps at both ends.
void GLViewer::switchModel(int step) {
    const int count = static_cast<int>(models_.size());
    // Without models there is nothing to switch to (and no modulo by zero).
    if (count == 0)
        return;
    const int previous = current_model_;
    // In C++ the remainder of a negative number is negative or zero, hence the added count and the
    // second modulo. With 3 models, index 0 and step -1: -1 % 3 = -1, plus 3 is 2, and 2 % 3 = 2,
    // the last model.
    current_model_ = ((current_model_ + step) % count + count) % count;
    // With a single model every step leads back to it, so there is no log line and no legend
    // refresh.
    if (current_model_ == previous)
        return;
    LOG(INFO) << "Current model: " << current_model_ << ", " << models_[current_model_]->name();
    refreshPointLegendRange();
}

void GLViewer::keyReleaseEvent(QKeyEvent *event) {
    if (roamer_->keyReleaseEvent(event))
        return;
    QOpenGLWidget::keyReleaseEvent(event);
    update();
}

void GLViewer::focusOutEvent(QFocusEvent *event) {
    // A key released after the focus has gone is reported to another widget and not to
    // keyReleaseEvent() here, so the roamer is told of the loss itself.
    roamer_->focusOutEvent();
    QOpenGLWidget::focusOutEvent(event);
}

void GLViewer::mousePressEvent(QMouseEvent *event) {
    // Stored ahead of the roaming test because both modes need them: mouseMoveEvent() reads the
    // button and the previous position, mouseReleaseEvent() measures from the pressed position.
    pressed_button_ = event->button();
    mouse_pressed_pos_ = event->pos();
    mouse_previous_pos_ = event->pos();
    if (roamer_->isRoaming()) {
        QOpenGLWidget::mousePressEvent(event);
        return;
    }

    camera_->frame()->action_start();
    // A pending pick makes a click act as if Shift were held, whatever the modifiers are. Left
    // then picks the pivot and right returns it to the scene centre; other buttons do nothing
    // extra.
    if (event->modifiers() == Qt::ShiftModifier || pick_pivot_pending_) {
        if (event->button() == Qt::LeftButton) {
            pickPivot(event->pos());
        } else if (event->button() == Qt::RightButton) {
            // The pivot first: the animated fit ends where an immediate fit about the scene centre ends.
            camera_->setPivotPoint(camera_->sceneCenter());
            camera_->interpolateToFitScene();
            pivot_point_shown_ = false;
        }
    }
    QOpenGLWidget::mousePressEvent(event);
    update();
}

// Makes the surface point under the pixel the pivot and starts an animated look at it. Where
// nothing was drawn, the pivot goes back to the scene centre, the marker is hidden and the camera
// stays where it is.
void GLViewer::pickPivot(const QPoint &pixel) {
    bool found = false;
    const Vec3f point = pointUnderPixel(pixel, found);
    if (!found) {
        camera_->setPivotPoint(camera_->sceneCenter());
        pivot_point_shown_ = false;
        return;
    }
    // The pivot first: an orthographic look-at scales the view about it.
    camera_->setPivotPoint(point);
    camera_->interpolateToLookAt(point);
    LOG(INFO) << "Pivot point manually picked and applied";
    pivot_point_shown_ = true;
    // Each pick hides the marker a second later; the first timer to expire hides it.
    QTimer::singleShot(1000, this, [this]() {
        pivot_point_shown_ = false;
        update();
    });
    // Reached only after a hit. A click on the background returns earlier and leaves a pending
    // pick in force for the next click.
    pick_pivot_pending_ = false;
}

void GLViewer::mouseMoveEvent(QMouseEvent *event) {
    const QPoint pos = event->pos();
    // Leaving here keeps the previous position unchanged, so after an excursion outside the widget
    // the next offset runs from the last position inside it.
    if (pos.x() < 0 || pos.x() > width() || pos.y() < 0 || pos.y() > height()) {
        event->ignore();
        return;
    }
    // The camera moves only while a button is held. Ctrl is left out of the camera gestures
    // because a Ctrl+left drag marks the rectangle that mouseReleaseEvent() fits the view to.
    if (pressed_button_ != Qt::NoButton) {
        const int dx = pos.x() - mouse_previous_pos_.x();
        const int dy = pos.y() - mouse_previous_pos_.y();
        if (roamer_->isRoaming()) {
            if (pressed_button_ == Qt::LeftButton)
                roamer_->look(dx, dy);
            else if (pressed_button_ == Qt::RightButton)
                roamer_->translate(dx, dy);
        } else if (event->modifiers() != Qt::ControlModifier) {
            ManipulatedCameraFrame *frame = camera_->frame();
            if (pressed_button_ == Qt::LeftButton)
                frame->action_rotate(pos.x(), pos.y(), dx, dy, camera_, ManipulatedFrame::NONE);
            else if (pressed_button_ == Qt::RightButton)
                frame->action_translate(pos.x(), pos.y(), dx, dy, camera_, ManipulatedFrame::NONE);
            else if (pressed_button_ == Qt::MiddleButton && dy != 0)
                frame->action_zoom(dy > 0 ? 1 : -1, camera_);
        }
    }
    mouse_previous_pos_ = pos;

    // The coordinate is looked up on every move, with or without a button. That is affordable
    // because depthAt() reads the depth buffer at most once per drawn frame when the read
    // succeeds.
    bool found = false;
    const Vec3f picked = pointUnderPixel(pos, found);
    Vec3d point(0.0, 0.0, 0.0);
    if (found) {
        // In the frame of the model under the mouse: models kept in frames of their own overlap the others.
        const Model *model = modelUnderPixel(pos, picked);
        // The sum is made in double because a translation can be too large for float: 12.25 +
        // 5000000 is 5000012.25, while floats of that size are 0.5 apart.
        point = Vec3d(picked);
        Vec3d translation;
        if (model_translation(model != nullptr ? model : currentModel(), translation))
            point += translation;
    }
    // Emitted for a miss too, with the point at the origin; receivers have to look at found before
    // using it.
    emit coordinateUnderMouseChanged(point, found);
    QOpenGLWidget::mouseMoveEvent(event);
}

void GLViewer::mouseReleaseEvent(QMouseEvent *event) {
    const QPoint pos = event->pos();
    // A left click, not a drag, while drawing adds a point to the roaming path.
    if (roamer_->isDrawing() && event->button() == Qt::LeftButton &&
        (pos - mouse_pressed_pos_).manhattanLength() < QApplication::startDragDistance())
        roamer_->addPathPoint(pos);
    if (roamer_->isRoaming()) {
        pressed_button_ = Qt::NoButton;
        QOpenGLWidget::mouseReleaseEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::ControlModifier) {
        // Sorting the corners makes the drag direction irrelevant: pressing at (300, 200) and
        // releasing at (100, 250) gives the region from (100, 200) to (300, 250).
        camera_->fitScreenRegion(std::min(mouse_pressed_pos_.x(), pos.x()), std::min(mouse_pressed_pos_.y(), pos.y()),
                                 std::max(mouse_pressed_pos_.x(), pos.x()), std::max(mouse_pressed_pos_.y(), pos.y()));
    } else {
        camera_->frame()->action_end();
    }
    pressed_button_ = Qt::NoButton;
    mouse_pressed_pos_ = QPoint(0, 0);
    QOpenGLWidget::mouseReleaseEvent(event);
    update();
}

void GLViewer::mouseDoubleClickEvent(QMouseEvent *event) {
    QOpenGLWidget::mouseDoubleClickEvent(event);
    update();
}

void GLViewer::wheelEvent(QWheelEvent *event) {
    // Only the sign of the vertical angle counts, so each event is one step however large its
    // delta. A purely horizontal scroll has a delta of 0 and moves nothing.
    const int delta = event->angleDelta().y();
    if (delta != 0 && roamer_->isRoaming())
        roamer_->wheel(delta > 0 ? 1 : -1);
    else if (delta != 0)
        camera_->frame()->action_zoom(delta > 0 ? 1 : -1, camera_);
    QOpenGLWidget::wheelEvent(event);
    update();
}

// Looks up the depth at a framebuffer pixel, counted from the bottom left. The whole buffer is
// read once and kept for as long as frame_count_ stays the same, so the cache is right only if
// that counter changes with each drawing. On false, depth is left untouched.
bool GLViewer::depthAt(int x, int y, float &depth) {
    // Before the first frame there is no drawn depth to read.
    if (frame_count_ == 0)
        return false;
    if (depth_frame_ != frame_count_) {
        if (!makeContextCurrent())
            return false;
        QOpenGLFunctions *gl = context()->functions();
        const int w = static_cast<int>(static_cast<float>(width()) * dpi_scaling_);
        const int h = static_cast<int>(static_cast<float>(height()) * dpi_scaling_);
        gl->glViewport(0, 0, w, h);
        // A multisampled framebuffer cannot be read directly by glReadPixels, so the sample count
        // decides which reader is used.
        GLint samples = 0;
        gl->glGetIntegerv(GL_SAMPLES, &samples);
        const bool read =
            samples > 0 ? opengl::read_depth_ms(depth_cache_, false) : opengl::read_depth(depth_cache_, false);
        doneCurrent();
        // The index below assumes full rows of w values, so a buffer of another size is refused.
        // depth_frame_ is not updated in that case, and the next call reads again.
        if (!read || depth_cache_.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
            return false;
        depth_width_ = w;
        depth_height_ = h;
        depth_frame_ = frame_count_;
    }
    if (x < 0 || y < 0 || x >= depth_width_ || y >= depth_height_)
        return false;
    // Rows lie one after another from the bottom: with a width of 1200, pixel (3, 2) is at 2 *
    // 1200 + 3 = 2403.
    depth = depth_cache_[static_cast<std::size_t>(y) * static_cast<std::size_t>(depth_width_) +
                         static_cast<std::size_t>(x)];
    return true;
}

// Finds the model whose translation applies to a picked point, going from cheap to costly:
// bounding boxes, then a comparison of translations, and drawnModelAt() only if these differ.
// Returns null when no visible model's box holds the point.
Model *GLViewer::modelUnderPixel(const QPoint &pixel, const Vec3f &point) {
    // A point computed back from a depth value can fall slightly outside the box, and the box of a
    // flat model has no thickness. With radius 50 the margin is 0.5, so a box from 0 to 10 accepts
    // -0.5 to 10.5.
    const float margin = 0.01f * camera_->sceneRadius();
    std::vector<Model *> candidates;
    for (Model *model : models_) {
        if (model->renderer() == nullptr || !model->renderer()->is_visible())
            continue;
        const Box3f &box = model->bounding_box();
        bool inside = box.is_valid();
        for (int axis = 0; axis < 3 && inside; ++axis)
            inside = point[axis] >= box.min_coord(axis) - margin && point[axis] <= box.max_coord(axis) + margin;
        if (inside)
            candidates.push_back(model);
    }
    if (candidates.empty())
        return nullptr;
    Vec3d frame;
    model_translation(candidates.front(), frame);
    const bool one_frame = std::all_of(candidates.begin(), candidates.end(), [&frame](const Model *model) {
        Vec3d other;
        model_translation(model, other);
        return other == frame;
    });
    // With equal translations every candidate gives the same coordinate, so the first will do. It
    // need not be the model actually seen at the pixel.
    if (one_frame)
        return candidates.front();
    const int gx = static_cast<int>(static_cast<float>(pixel.x()) * dpi_scaling_);
    // Qt counts rows from the top and OpenGL from the bottom, so the row is flipped before
    // scaling: with height 600 and scale 2, row 0 becomes 599 * 2 = 1198.
    const int gy = static_cast<int>(static_cast<float>(height() - 1 - pixel.y()) * dpi_scaling_);
    if (Model *drawn = drawnModelAt(gx, gy, candidates))
        return drawn;
    // The pixel's edge came out otherwise without multisampling: the current model where it is a candidate.
    Model *current = currentModel();
    return std::find(candidates.begin(), candidates.end(), current) != candidates.end() ? current : candidates.front();
}

// Returns the drawn point under a widget pixel in the coordinates of the scene; if found is false,
// the returned origin has no meaning.
Vec3f GLViewer::pointUnderPixel(const QPoint &pixel, bool &found) {
    const int gx = static_cast<int>(static_cast<float>(pixel.x()) * dpi_scaling_);
    const int gy = static_cast<int>(static_cast<float>(height() - 1 - pixel.y()) * dpi_scaling_);
    float depth = 1.0f;
    if (!depthAt(gx, gy, depth))
        depth = 1.0f;
    // 1.0 is the far end of the depth range, which a cleared background holds. A failed lookup is
    // given the same value, so both count as a miss.
    found = depth < 1.0f;
    if (!found)
        return Vec3f(0.0f, 0.0f, 0.0f);
    // The camera is given the widget pixel, unscaled and counted from the top, and not gx and gy,
    // which serve only the depth lookup.
    return camera_->unprojectedCoordinatesOf(
        Vec3f(static_cast<float>(pixel.x()), static_cast<float>(pixel.y()), depth));
}

} // namespace tq
