// The viewer's keys, mouse gestures, depth pick and the camera view on the clipboard.

#include <tavmar/viewer/viewer.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <sstream>

#include <tavmar/renderer/opengl.h> // GLEW before GLFW's GL header

#include <GLFW/glfw3.h>

#include <tavmar/core/graph.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/key_frame_interpolator.h>
#include <tavmar/renderer/manipulated_camera_frame.h>
#include <tavmar/renderer/renderer.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/string.h>

namespace tq {

namespace {

constexpr float pi = 3.14159265358979f;

} // namespace

// Stores the function under the key and the exact modifier in a map of maps. Binding the same pair
// again replaces the earlier function and model. key_press_event looks here before its own
// shortcuts, so a binding on a built-in combination takes its place.
void Viewer::bind(Key key, Modifier modifier, const KeyFunction &function, Model *model) {
    m_bindings[key][modifier] = std::make_pair(function, model);
}

// Tries the bound functions first, then the built-in chain, whose last branch remembers the key
// for the mouse handlers. A bound function decides the return value; after that the result is
// false, whether or not a shortcut matched. The built-in tests compare the modifiers for equality,
// so Ctrl+Shift+C matches neither the plain nor the Ctrl branch.
bool Viewer::key_press_event(int key, int modifiers) {
    const auto binding = m_bindings.find(static_cast<Key>(key));
    if (binding != m_bindings.end()) {
        const auto entry = binding->second.find(static_cast<Modifier>(modifiers));
        // Returning here also skips m_pressedKey, so a function bound to plain X, Y, O or Z takes
        // away that key's role in the mouse gestures.
        if (entry != binding->second.end())
            return entry->second.first(this, entry->second.second);
    }

    ManipulatedCameraFrame *frame = m_camera->frame();
    // Null when no model is current. The dynamic_casts below then give null too, so the surface
    // mesh branches need no separate test.
    Model *model = current_model();
    // The step of the arrow keys scales with the scene: a scene radius of 20 gives a step of 1.
    const float step = 0.05f * m_camera->sceneRadius();
    const bool none = modifiers == 0;
    const bool ctrl = modifiers == GLFW_MOD_CONTROL;
    const bool alt = modifiers == GLFW_MOD_ALT;

    if (key == GLFW_KEY_SPACE && none) {
        Frame aligned;
        aligned.setPosition(m_camera->pivotPoint());
        frame->alignWithFrame(&aligned, true, 0.0f);
    } else if ((key == GLFW_KEY_COMMA || key == GLFW_KEY_PERIOD) && none) {
        const int count = static_cast<int>(m_models.size());
        if (count == 0) {
            m_modelIdx = -1;
        } else {
            // Wraps at both ends. count is added before the subtraction because % keeps the sign
            // of a negative left operand. With three models, comma at index 0 gives (3 + 0 - 1) %
            // 3 = 2, and period at index 2 gives (2 + 1) % 3 = 0.
            m_modelIdx = key == GLFW_KEY_COMMA ? (count + m_modelIdx - 1) % count : (m_modelIdx + 1) % count;
            fit_screen(m_models[m_modelIdx]);
            std::cout << "Current model: " << m_modelIdx << ", " << m_models[m_modelIdx]->name() << std::endl;
        }
    } else if ((key == GLFW_KEY_MINUS || key == GLFW_KEY_EQUAL) && none) {
        // Reaches the points of every model, not just the current one. Shrinking stops at 1, so a
        // size of 1.5 becomes max(1, 0.5) = 1; growing has no limit here.
        for (Model *m : m_models)
            for (PointsDrawable *d : m->renderer()->points_drawables())
                d->set_point_size(key == GLFW_KEY_MINUS ? std::max(1.0f, d->point_size() - 1.0f)
                                                        : d->point_size() + 1.0f);
    } else if ((key == GLFW_KEY_MINUS || key == GLFW_KEY_EQUAL) && ctrl) {
        frame->action_zoom(key == GLFW_KEY_MINUS ? -1 : 1, m_camera);
    } else if ((key == GLFW_KEY_LEFT_BRACKET || key == GLFW_KEY_RIGHT_BRACKET) && none) {
        for (Model *m : m_models)
            for (LinesDrawable *d : m->renderer()->lines_drawables())
                d->set_line_width(key == GLFW_KEY_LEFT_BRACKET ? std::max(1.0f, d->line_width() - 1.0f)
                                                               : d->line_width() + 1.0f);
    } else if (key == GLFW_KEY_A && none) {
        if (m_drawableAxes)
            m_drawableAxes->set_visible(!m_drawableAxes->is_visible());
    } else if (key == GLFW_KEY_B && none) {
        if (dynamic_cast<SurfaceMesh *>(model))
            toggle_drawable(true, "borders");
    } else if (key == GLFW_KEY_C && none) {
        if (model)
            fit_screen(model);
    } else if (key == GLFW_KEY_C && ctrl) {
        copy_view();
    } else if (key == GLFW_KEY_D && none) {
        print_model_info();
    } else if (key == GLFW_KEY_D && alt) {
        // Ctrl+T may have widened the scene radius to take in the key frames, so once the path is
        // gone the scene box is taken from the models again.
        m_kfi->delete_path();
        reset_scene_box_from_models();
        LOG(INFO) << "Camera path deleted";
    } else if (key == GLFW_KEY_E && none) {
        if (model)
            toggle_drawable(true, "edges");
    } else if (key == GLFW_KEY_F && none) {
        fit_screen(nullptr);
    } else if (key == GLFW_KEY_F && ctrl) {
        m_showFrameRate = !m_showFrameRate;
    } else if (key == GLFW_KEY_K && alt) {
        if (m_kfi->add_keyframe(*frame))
            LOG(INFO) << "Key frame added to camera path";
    } else if (key == GLFW_KEY_K && ctrl) {
        if (m_kfi->is_interpolation_started())
            m_kfi->stop_interpolation();
        else
            m_kfi->start_interpolation();
    } else if (key == GLFW_KEY_L && none) {
        if (dynamic_cast<SurfaceMesh *>(model))
            toggle_drawable(false, "locks");
    } else if (key == GLFW_KEY_M && none) {
        if (dynamic_cast<SurfaceMesh *>(model))
            for (TrianglesDrawable *d : model->renderer()->triangles_drawables())
                d->set_smooth_shading(!d->smooth_shading());
    } else if (key == GLFW_KEY_O && ctrl) {
        open();
    } else if (key == GLFW_KEY_P && none) {
        m_camera->setType(m_camera->type() == Camera::PERSPECTIVE ? Camera::ORTHOGRAPHIC : Camera::PERSPECTIVE);
    } else if (key == GLFW_KEY_R && none) {
        ShaderManager::reload();
    } else if (key == GLFW_KEY_S && none) {
        snapshot();
    } else if (key == GLFW_KEY_S && ctrl) {
        save();
    } else if (key == GLFW_KEY_T && ctrl) {
        m_showCameraPath = !m_showCameraPath;
        if (m_showCameraPath) {
            float radius = m_camera->sceneRadius();
            // Widens the radius to the farthest key frame and never shrinks it: with a radius of
            // 10 and key frames 8 and 25 away from the scene centre, it becomes 25.
            for (std::size_t i = 0; i < m_kfi->number_of_keyframes(); ++i)
                radius = std::max(radius, distance(m_camera->sceneCenter(), m_kfi->keyframe(i).position()));
            m_camera->setSceneRadius(radius);
        } else {
            reset_scene_box_from_models();
        }
    } else if (key == GLFW_KEY_V && none) {
        if (model)
            toggle_drawable(false, "vertices");
    } else if (key == GLFW_KEY_V && ctrl) {
        paste_view();
    } else if (key == GLFW_KEY_DELETE && none) {
        if (model)
            delete_model(model);
    } else if ((key == GLFW_KEY_LEFT || key == GLFW_KEY_RIGHT) && none) {
        // One degree per key press, in radians (about 0.0175), positive for the left arrow.
        frame->action_turn(key == GLFW_KEY_LEFT ? pi / 180.0f : -pi / 180.0f, m_camera);
    } else if ((key == GLFW_KEY_LEFT || key == GLFW_KEY_RIGHT) && ctrl) {
        move_camera(Vec3f(key == GLFW_KEY_LEFT ? -step : step, 0.0f, 0.0f));
    } else if ((key == GLFW_KEY_UP || key == GLFW_KEY_DOWN) && none) {
        move_camera(Vec3f(0.0f, 0.0f, key == GLFW_KEY_UP ? -step : step));
    } else if ((key == GLFW_KEY_UP || key == GLFW_KEY_DOWN) && ctrl) {
        move_camera(Vec3f(0.0f, key == GLFW_KEY_UP ? step : -step, 0.0f));
    } else if (key == GLFW_KEY_F1 && none) {
        std::cout << m_usage << std::endl;
    } else if (key == GLFW_KEY_F2 && none) {
        // The flag flips even when no animation function is set; the warning is the only effect of
        // the missing function here.
        m_animating = !m_animating;
        if (m_animating && !m_animationFunc)
            LOG(WARNING) << "Animation is enabled but the animation function (i.e., m_animationFunc) is missing";
    } else if (key == GLFW_KEY_F4 && alt) {
        glfwSetWindowShouldClose(m_window, GLFW_TRUE);
    } else {
        // Reached by every combination that no branch above claims. mouse_drag_event reads X, Y
        // and O from here to pick an axis, and mouse_press_event reads Z for zooming, so a plain
        // shortcut added above for one of these keys would stop it from being recorded.
        m_pressedKey = key;
    }
    return false;
}

// Releasing any key clears the remembered one, whichever key it was.
bool Viewer::key_release_event(int, int) {
    m_pressedKey = -1;
    return false;
}

// Needs a current model, because the result of current_model() is used untested; the callers in
// key_press_event check first. The flag chooses between the lines and the points drawables, and a
// lookup that gives null changes nothing.
void Viewer::toggle_drawable(bool lines, const std::string &name) {
    Renderer *renderer = current_model()->renderer();
    if (!renderer)
        return;
    // Pointers to two different derived classes have no common type in a conditional expression,
    // so both arms are cast to the base class.
    Drawable *d = lines ? static_cast<Drawable *>(renderer->get_lines_drawable(name))
                        : static_cast<Drawable *>(renderer->get_points_drawable(name));
    if (d)
        d->set_visible(!d->is_visible());
}

// The step is given along the camera's own axes and converted before the translation, so the arrow
// keys follow the view however the camera is turned.
void Viewer::move_camera(const Vec3f &step) {
    ManipulatedCameraFrame *frame = m_camera->frame();
    frame->translate(frame->inverseTransformOf(step));
}

// Sets the scene box to the union of the model boxes alone; unlike fit_screen it leaves out the
// drawables. Without a single valid box the camera keeps the scene it has.
void Viewer::reset_scene_box_from_models() {
    Box3f box;
    for (const Model *model : m_models) {
        const Box3f &b = model->bounding_box(false);
        if (!b.is_valid())
            continue;
        // The first valid box is taken whole, so the corners of the still invalid box never enter
        // the min and max below.
        if (!box.is_valid()) {
            box = b;
            continue;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            box.min_point()[i] = std::min(box.min_point()[i], b.min_point()[i]);
            box.max_point()[i] = std::max(box.max_point()[i], b.max_point()[i]);
        }
    }
    if (box.is_valid())
        m_camera->setSceneBoundingBox(box.min_point(), box.max_point());
}

// Writes to standard output. A drawable group gets its heading only when it is not empty, and a
// model without a renderer still gets its property statistics.
void Viewer::print_model_info() const {
    const Model *model = current_model();
    if (!model)
        return;
    std::cout << "----------- " << file_system::simple_name(model->name()) << " -----------\n";
    if (const auto *mesh = dynamic_cast<const SurfaceMesh *>(model))
        std::cout << "Model is a surface mesh. #face: " << mesh->n_faces() << ", #vertex: " << mesh->n_vertices()
                  << ", #edge: " << mesh->n_edges() << std::endl;
    else if (const auto *cloud = dynamic_cast<const PointCloud *>(model))
        std::cout << "Model is a point cloud. #vertex: " << cloud->n_vertices() << std::endl;
    else if (const auto *graph = dynamic_cast<const Graph *>(model))
        std::cout << "Model is a graph. #vertex: " << graph->n_vertices() << ", #edge: " << graph->n_edges()
                  << std::endl;

    if (const Renderer *renderer = model->renderer()) {
        if (!renderer->points_drawables().empty()) {
            std::cout << "Points drawables:\n";
            for (const Drawable *d : renderer->points_drawables())
                d->buffer_stats(std::cout);
        }
        if (!renderer->lines_drawables().empty()) {
            std::cout << "Lines drawables:\n";
            for (const Drawable *d : renderer->lines_drawables())
                d->buffer_stats(std::cout);
        }
        if (!renderer->triangles_drawables().empty()) {
            std::cout << "Triangles drawables:\n";
            for (const Drawable *d : renderer->triangles_drawables())
                d->buffer_stats(std::cout);
        }
    }
    model->property_stats(std::cout);
}

// Starts the frame's action for every press, then handles the pivot. With Z held or Shift down, a
// left click moves the pivot to the picked point and a right click moves it back to the scene
// centre. Z without a modifier also moves the camera, to the point or to the whole scene.
bool Viewer::mouse_press_event(int x, int y, int button, int modifiers) {
    m_camera->frame()->action_start();
    if (m_pressedKey != GLFW_KEY_Z && modifiers != GLFW_MOD_SHIFT)
        return false;
    const bool zoom = m_pressedKey == GLFW_KEY_Z && modifiers == 0;
    if (button == GLFW_MOUSE_BUTTON_LEFT) {
        bool found = false;
        const Vec3f p = point_under_pixel(x, y, found);
        if (found) {
            m_camera->setPivotPoint(p);
            m_showPivotPoint = true;
            // The callback runs outside any input event, so it calls update() itself after
            // clearing the flag.
            m_pivotTimer.set_timeout(10000, [this]() {
                m_showPivotPoint = false;
                update();
            });
            if (zoom)
                m_camera->interpolateToLookAt(p);
        } else {
            // A click on the background has no point to turn about, so the pivot falls back to the
            // scene centre and its marker goes.
            m_camera->setPivotPoint(m_camera->sceneCenter());
            m_showPivotPoint = false;
        }
    } else if (button == GLFW_MOUSE_BUTTON_RIGHT) {
        m_camera->setPivotPoint(m_camera->sceneCenter());
        m_showPivotPoint = false;
        if (zoom)
            m_camera->interpolateToFitScene();
    }
    return false;
}

// Ctrl with the left button ends a region drag. The drag may run in any direction, so min and max
// sort the corners: from (300, 200) to (100, 250) the region is (100, 200) to (300, 250).
bool Viewer::mouse_release_event(int x, int y, int button, int modifiers) {
    if (button == GLFW_MOUSE_BUTTON_LEFT && modifiers == GLFW_MOD_CONTROL)
        m_camera->fitScreenRegion(std::min(m_mousePressedX, x), std::min(m_mousePressedY, y),
                                  std::max(m_mousePressedX, x), std::max(m_mousePressedY, y));
    else
        m_camera->frame()->action_end();
    m_pressedButton = -1;
    return false;
}

// Left rotates, right translates and middle zooms. Ctrl drags leave the camera still, because
// mouse_release_event uses the left one to fit a region. The zoom takes only the sign of dy, so
// moves of 2 and of 12 pixels both count as one step.
bool Viewer::mouse_drag_event(int x, int y, int dx, int dy, int button, int modifiers) {
    if (modifiers == GLFW_MOD_CONTROL)
        return false;
    ManipulatedFrame::ScreenAxis axis = ManipulatedFrame::NONE;
    if (m_pressedKey == GLFW_KEY_X)
        axis = ManipulatedFrame::HORIZONTAL;
    else if (m_pressedKey == GLFW_KEY_Y)
        axis = ManipulatedFrame::VERTICAL;
    else if (m_pressedKey == GLFW_KEY_O)
        axis = ManipulatedFrame::ORTHOGONAL;

    ManipulatedCameraFrame *frame = m_camera->frame();
    if (button == GLFW_MOUSE_BUTTON_LEFT)
        frame->action_rotate(x, y, dx, dy, m_camera, axis);
    else if (button == GLFW_MOUSE_BUTTON_RIGHT)
        frame->action_translate(x, y, dx, dy, m_camera, axis);
    else if (button == GLFW_MOUSE_BUTTON_MIDDLE && dy != 0)
        frame->action_zoom(dy > 0 ? 1 : -1, m_camera);
    return false;
}

bool Viewer::mouse_free_move_event(int, int, int, int, int) {
    return false;
}

// Moves the pivot to the point under the cursor before zooming, or to the scene centre over the
// background. Unlike a pivot click, it leaves the pivot marker and its timer alone.
bool Viewer::mouse_scroll_event(int x, int y, int, int dy) {
    bool found = false;
    const Vec3f p = point_under_pixel(x, y, found);
    m_camera->setPivotPoint(found ? p : m_camera->sceneCenter());
    m_camera->frame()->action_zoom(dy, m_camera);
    return false;
}

bool Viewer::char_input_event(unsigned int) {
    return false;
}

bool Viewer::focus_event(bool) {
    return false;
}

// Expects y counted from the bottom, as OpenGL does, and a current context. The variable starts as
// the fallback because glReadPixels leaves it untouched when it raises an error.
float Viewer::read_depth(int x, int y, float fallback) {
    float depth = fallback;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
}

// Takes y counted from the top, as the mouse events give it. Only the depth read is flipped: in a
// window 600 high, y = 0 reads row 599. The returned point has a meaning only when found is true.
Vec3f Viewer::point_under_pixel(int x, int y, bool &found) {
    const float depth = read_depth(x, m_height - 1 - y, FLT_MAX);
    // Depth 1 is the far plane, OpenGL's default clear value, so untouched background is no hit.
    // The fallback FLT_MAX lies above 1 as well, which makes a failed read a miss.
    found = depth < 1.0f;
    if (!found)
        return Vec3f(0.0f, 0.0f, 0.0f);
    return m_camera->unprojectedCoordinatesOf(Vec3f(static_cast<float>(x), static_cast<float>(y), depth));
}

// Writes seven numbers separated by single spaces: the position, then the quaternion as x, y, z,
// w. paste_view depends on this count and order.
void Viewer::copy_view() {
    const Vec3f pos = m_camera->position();
    const Quatf q = m_camera->orientation();
    std::ostringstream text;
    // Keeps the decimal point and leaves out digit grouping whatever the global locale is, so
    // 1234.5 stays 1234.5.
    text.imbue(std::locale::classic());
    text << pos[0] << " " << pos[1] << " " << pos[2] << " " << q.x << " " << q.y << " " << q.z << " " << q.w;
    glfwSetClipboardString(m_window, text.str().c_str());
}

void Viewer::paste_view() {
    const char *clipboard = glfwGetClipboardString(m_window);
    std::vector<std::string> pieces;
    // GLFW gives null when the clipboard holds no text; the replacement keeps that null from
    // reaching split.
    strings::split(clipboard ? clipboard : "", ' ', pieces, true);
    if (pieces.size() != 7) {
        LOG(WARNING) << "Camera not available in clipboard";
        return;
    }
    float values[7];
    for (std::size_t i = 0; i < 7; ++i)
        values[i] = std::stof(pieces[i]);
    // A view of infinities, NaNs or a zero rotation would leave the camera unusable.
    const bool finite = std::all_of(values, values + 7, [](float v) { return std::isfinite(v); });
    const Quatf orientation(values[3], values[4], values[5], values[6]);
    // Finite parts can still overflow when squared: 1e30 squared exceeds the float range of about
    // 3.4e38. The negated comparison refuses a NaN as well as zero, and a zero length could not be
    // normalized below.
    if (!finite || !(orientation.length2() > 0.0f) || !std::isfinite(orientation.length2())) {
        LOG(WARNING) << "Camera not available in clipboard: the view holds values that are not finite";
        return;
    }
    Frame frame;
    frame.setPosition(Vec3f(values[0], values[1], values[2]));
    // Numbers that went through text are rounded, so the quaternion is brought back to unit
    // length.
    frame.setOrientation(orientation.normalized());
    m_camera->interpolateTo(frame, 0.5f);
    update();
}

} // namespace tq
