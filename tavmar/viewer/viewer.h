#ifndef TAVMAR_VIEWER_VIEWER_H
#define TAVMAR_VIEWER_VIEWER_H

#include <exception>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <tavmar/core/types.h>
#include <tavmar/renderer/timer.h>
#include <tavmar/viewer/export.h>

struct GLFWwindow;

namespace tq {

class Camera;
class Drawable;
class KeyFrameInterpolator;
class Model;
class TextRenderer;
class TrianglesDrawable;

// A stand-alone window for client programs: one GLFW window with its OpenGL context, a camera, the models
// and drawables it owns, and its own event loop. Construct it, add models, call run(); run returns when the
// window closes or exit() is called. Everything runs on the thread that constructs it (which owns the
// context); one-shot timers (tq::Timer<>) and camera animations run on that thread, serviced by the loop.
//
// Shaders, fonts and colour maps (and the data folder the open dialog starts in) are read from
// tq::resource::directory(): the folder a client set with tq::resource::initialize when it exists, else the
// source tree's "resources" folder named at build time when it exists, else the first "resources" folder in
// the executable's folder or one of its five nearest ancestors; without any, an error is logged (once per
// process) and the current working folder is used. The viewer does not set that folder itself.
//
// Exceptions: the constructor throws std::runtime_error when the window, the context or the OpenGL loader
// fails. An exception in an event handler is logged and the event counts as unhandled; one while drawing or
// in the animation step ends run() with 1. No exception ever unwinds through GLFW's callbacks: each callback
// catches it and the loop handles it after the event call returns.
class TAV_VIEWER_EXPORT Viewer {
public:
    // Keys: GLFW's key codes (named after the US layout).
    enum Key {
        KEY_UNKNOWN = -1,
        KEY_SPACE = 32,
        KEY_APOSTROPHE = 39,
        KEY_COMMA = 44,
        KEY_MINUS = 45,
        KEY_PERIOD = 46,
        KEY_SLASH = 47,
        KEY_0 = 48,
        KEY_1,
        KEY_2,
        KEY_3,
        KEY_4,
        KEY_5,
        KEY_6,
        KEY_7,
        KEY_8,
        KEY_9,
        KEY_SEMICOLON = 59,
        KEY_EQUAL = 61,
        KEY_A = 65,
        KEY_B,
        KEY_C,
        KEY_D,
        KEY_E,
        KEY_F,
        KEY_G,
        KEY_H,
        KEY_I,
        KEY_J,
        KEY_K,
        KEY_L,
        KEY_M,
        KEY_N,
        KEY_O,
        KEY_P,
        KEY_Q,
        KEY_R,
        KEY_S,
        KEY_T,
        KEY_U,
        KEY_V,
        KEY_W,
        KEY_X,
        KEY_Y,
        KEY_Z,
        KEY_LEFT_BRACKET = 91,
        KEY_BACKSLASH = 92,
        KEY_RIGHT_BRACKET = 93,
        KEY_GRAVE_ACCENT = 96,
        KEY_ESCAPE = 256,
        KEY_ENTER = 257,
        KEY_TAB = 258,
        KEY_BACKSPACE = 259,
        KEY_INSERT = 260,
        KEY_DELETE = 261,
        KEY_RIGHT = 262,
        KEY_LEFT = 263,
        KEY_DOWN = 264,
        KEY_UP = 265,
        KEY_PAGE_UP = 266,
        KEY_PAGE_DOWN = 267,
        KEY_HOME = 268,
        KEY_END = 269,
        KEY_F1 = 290,
        KEY_F2,
        KEY_F3,
        KEY_F4,
        KEY_F5,
        KEY_F6,
        KEY_F7,
        KEY_F8,
        KEY_F9,
        KEY_F10,
        KEY_F11,
        KEY_F12,
        KEY_LEFT_SHIFT = 340,
        KEY_LEFT_CONTROL = 341,
        KEY_LEFT_ALT = 342,
        KEY_LEFT_SUPER = 343,
        KEY_RIGHT_SHIFT = 344,
        KEY_RIGHT_CONTROL = 345,
        KEY_RIGHT_ALT = 346,
        KEY_RIGHT_SUPER = 347
    };

    // Modifier bits: GLFW's. A key binding matches one exact combination.
    enum Modifier { MODIF_NONE = 0, MODIF_SHIFT = 1, MODIF_CTRL = 2, MODIF_ALT = 4, MODIF_SUPER = 8 };

    // A key binding: called with the viewer and the model given when binding; its result is the event's.
    using KeyFunction = std::function<bool(Viewer *, Model *)>;

    // Makes the window (hidden until run) and its context, current on this thread. OpenGL major.minor;
    // depth and stencil bits; width and height in screen coordinates.
    explicit Viewer(const std::string &title = "Tarnwick", int samples = 4, int gl_major = 4, int gl_minor = 3,
                    bool full_screen = false, bool resizable = true, int depth_bits = 24, int stencil_bits = 8,
                    int width = 800, int height = 600);
    // Frees the models, drawables and GL resources, then the window.
    virtual ~Viewer();

    Viewer(const Viewer &) = delete;
    Viewer &operator=(const Viewer &) = delete;

    // The open-file dialog: every chosen file is added; true when at least one model was added.
    virtual bool open();
    // The save-file dialog for the current model; true when written.
    virtual bool save() const;
    // The scene point under window pixel (x, y) (y down) from the depth buffer; found is false over the
    // background, and the result is then (0, 0, 0).
    virtual Vec3f point_under_pixel(int x, int y, bool &found);

    // Shows the window and runs the loop: 0 when the window closed or exit() was called, 1 when an exception
    // ended the loop (everything is then freed). see_all frames the whole scene first.
    int run(bool see_all = true);
    // Ends the loop after the current turn.
    void exit();
    // Asks the loop for one more frame.
    void update() const;
    // Window size in screen coordinates times the content scale.
    void resize(int w, int h);
    void set_title(const std::string &title);
    const std::string &title() const { return m_title; }
    void set_position(int x, int y);
    void set_animation(bool b);
    // Animation is on and an animation function is set.
    bool is_animating() const;

    // Window size in screen coordinates.
    int width() const { return m_width; }
    int height() const { return m_height; }
    // The framebuffer in pixels (larger than the window on high-DPI screens).
    void framebuffer_size(int &w, int &h) const;
    int framebuffer_width() const;
    int framebuffer_height() const;
    float dpi_scaling() const { return m_dpiScaling; }
    int samples() const { return m_samples; }
    Camera *camera() const { return m_camera; }
    const std::string &usage() const { return m_usage; }
    GLFWwindow *window() const { return m_window; }

    // ---- models and drawables (the viewer owns what it is given) ----

    // Loads a file by its extension and adds the model; a file already loaded (same native-style name) returns
    // that model. Null when the file cannot be read (the reader logs why).
    Model *add_model(const std::string &file_name, bool create_default_drawables = true);
    // Adds a model made by the caller; null for null or a model already added.
    Model *add_model(Model *model, bool create_default_drawables = true);
    // Frees the model with its renderer and manipulator; false for null or an unknown model.
    bool delete_model(Model *model);
    const std::vector<Model *> &models() const { return m_models; }
    // The model at the current index, or null.
    Model *current_model() const;
    // Frees every model and drawable.
    void clear_scene();

    // A drawable that belongs to no model, drawn after the models.
    bool add_drawable(Drawable *drawable);
    bool delete_drawable(Drawable *drawable);
    const std::vector<Drawable *> &drawables() const { return m_drawables; }

    // Frames the camera on one model of the viewer, or on everything when model is null.
    void fit_screen(const Model *model = nullptr);

    // ---- snapshots ----

    // Asks for a file name (png, jpg, bmp or tga) and writes an image of the window's size.
    bool snapshot() const;
    // Renders the scene off screen at scaling times the framebuffer size, in tiles of the window's size, and
    // writes it (png, jpg, bmp or tga by the extension). background: 1 opaque white, 2 white with alpha 0,
    // else the viewer's background colour. expand: an image of another aspect shows at least what the window
    // shows (else at most). False, with a log record, when nothing was written.
    bool snapshot(const std::string &file_name, float scaling = 1.0f, int samples = 0, int background = 1,
                  bool expand = true) const;

    // Binds function to exactly key + modifier (replacing an earlier binding); key presses look here first.
    void bind(Key key, Modifier modifier, const KeyFunction &function, Model *model = nullptr);

    // One animation step, called once per loop turn while animation is on.
    std::function<bool(Viewer *)> m_animationFunc;

protected:
    // ---- drawing ----
    virtual void draw() const;
    virtual void init();
    virtual void pre_draw();
    virtual void post_draw();
    virtual void post_resize(int w, int h);

    // ---- input; each returns whether it consumed the event ----
    virtual bool mouse_press_event(int x, int y, int button, int modifiers);
    virtual bool mouse_release_event(int x, int y, int button, int modifiers);
    virtual bool mouse_drag_event(int x, int y, int dx, int dy, int button, int modifiers);
    virtual bool mouse_free_move_event(int x, int y, int dx, int dy, int modifiers);
    virtual bool mouse_scroll_event(int x, int y, int dx, int dy);
    virtual bool char_input_event(unsigned int codepoint);
    virtual bool key_press_event(int key, int modifiers);
    virtual bool key_release_event(int key, int modifiers);
    virtual bool drop_event(const std::vector<std::string> &filenames);
    virtual bool focus_event(bool focused);

    // ---- the bridge from the GLFW callbacks ----
    virtual bool callback_event_cursor_pos(double x, double y);
    virtual bool callback_event_mouse_button(int button, int action, int modifiers);
    virtual bool callback_event_keyboard(int key, int action, int modifiers);
    virtual bool callback_event_character(unsigned int codepoint);
    virtual bool callback_event_drop(int count, const char **filenames);
    virtual bool callback_event_scroll(double dx, double dy);
    virtual void callback_event_resize(int width, int height);

    // Called before a model (with its renderer's drawables) or a viewer drawable is freed, so that a
    // subclass can forget it.
    virtual void removing_model(const Model *model);
    void destroy_model(Model *model);
    virtual void removing_drawable(const Drawable *drawable);
    // Frees a subclass's GL objects; called by cleanup while the context lives.
    virtual void release_gl_resources();

    // One tile of an off-screen snapshot. The image is the framebuffer times the scaling; the tile covers the
    // image pixels [x, x + width) x [y, y + height), rows counted from the top, and is drawn into a
    // framebuffer of that size that is bound and cleared.
    struct SnapshotTile {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        int image_width = 0;
        int image_height = 0;
        float scaling = 1.0f;
        bool expand = true;
        float z_near = 0.0f;
        float z_far = 1.0f;
    };
    // Draws one tile: the whole framebuffer as one view (draw()).
    virtual void draw_snapshot_tile(const SnapshotTile &tile) const;
    // For a view at `viewport` of the window's framebuffer (x, y from the bottom left, width, height in
    // pixels), shown at tile.scaling in the image: sets the GL viewport to the part of the view inside the
    // tile and gives the camera the projection of that part of the view's own frustum. False when the view
    // does not reach into the tile.
    bool set_snapshot_view(const SnapshotTile &tile, const int viewport[4]) const;

    GLFWwindow *create_window(const std::string &title, int samples, int gl_major, int gl_minor, bool full_screen,
                              bool resizable, int depth_bits, int stencil_bits, int width, int height);
    void setup_callbacks(GLFWwindow *window);
    // Frees everything and closes the window; a second call does nothing.
    void cleanup();

    void copy_view();
    void paste_view();

    // A model's visible drawables (lines, points, then triangles offset behind the lines) with m_camera.
    void draw_model(const Model *model) const;
    void draw_corner_axes() const;
    // The depth at pixel (x, y) of the current framebuffer (origin bottom left); `fallback` when none is read.
    static float read_depth(int x, int y, float fallback);
    // Labels of a surface mesh's faces or vertices where they are not hidden; other models are skipped.
    void draw_face_labels(Model *model, TextRenderer *texter, int font_id, const Vec3f &color) const;
    void draw_vertex_labels(Model *model, TextRenderer *texter, int font_id, const Vec3f &color) const;

    // Runs fn; an exception of the standard library is logged as an event-handler error and gives false,
    // any other is kept for the loop.
    bool guarded(const std::function<bool()> &fn);
    // Rethrows and clears an exception that a callback kept.
    void rethrow_pending();

    GLFWwindow *m_window = nullptr;
    bool m_shouldExit = false;
    float m_dpiScaling = 1.0f;
    int m_width = 0;
    int m_height = 0;
    std::string m_title;
    Camera *m_camera = nullptr;
    KeyFrameInterpolator *m_kfi = nullptr;
    bool m_animating = false;
    std::string m_usage;
    int m_samples = 0;
    bool m_fullScreen = false;
    Vec4f m_backgroundColor;
    bool m_processEvents = true;
    char m_fpsString[48];
    TextRenderer *m_textRenderer = nullptr;
    int m_pressedButton = -1;
    int m_modifiers = -1;
    bool m_mousePressed = false;
    int m_mouseCurrentX = 0;
    int m_mouseCurrentY = 0;
    int m_mousePressedX = 0;
    int m_mousePressedY = 0;
    int m_pressedKey = -1;
    bool m_showPivotPoint = false;
    bool m_showFrameRate = false;
    mutable TrianglesDrawable *m_drawableAxes = nullptr;
    bool m_showCameraPath = false;
    std::vector<Model *> m_models;
    int m_modelIdx = -1;
    std::vector<Drawable *> m_drawables;
    std::map<Key, std::map<Modifier, std::pair<KeyFunction, Model *>>> m_bindings;

    // The id of update() among the camera's change slots.
    mutable int m_cameraConnection = 0;
    // Hides the pivot marker after a pick; stopped with the viewer.
    Timer<> m_pivotTimer;
    // An exception that a GLFW callback caught, for the loop to handle.
    std::exception_ptr m_pendingException;

private:
    // Frees the models (renderer, manipulator, model) and the viewer drawables.
    void delete_scene();
    // The camera's scene box from the valid boxes of the models; unchanged when there is none.
    void reset_scene_box_from_models();
    void print_model_info() const;
    void toggle_drawable(bool lines, const std::string &name);
    void move_camera(const Vec3f &step);
    void draw_pivot_point();
    void draw_rubber_band() const;
    // The box of a model grown by the valid boxes of its renderer's drawables.
    Box3f model_box(const Model *model) const;
};

} // namespace tq

#endif
