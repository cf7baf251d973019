#ifndef TAVMAR_RENDERER_KEY_FRAME_INTERPOLATOR_H
#define TAVMAR_RENDERER_KEY_FRAME_INTERPOLATOR_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <tavmar/core/signal.h>
#include <tavmar/core/types.h>
#include <tavmar/renderer/export.h>
#include <tavmar/renderer/frame.h>
#include <tavmar/renderer/timer.h>

namespace tq {

class Camera;
class LinesDrawable;
class TrianglesDrawable;

// Animates a frame (in practice the camera's) along a path through key frames (world position, orientation,
// time in seconds). The path is a cached list of frames evenly spaced in time: a straight line with a spherical
// interpolation for two key frames, a cubic spline through the key frames (INTERPOLATION) or an approximating
// B-spline (FITTING) for more. Playback sets the driven frame once per period from timer steps on the GUI thread
// (an installed Scheduler runs them). A path linked to a camera also keeps the camera's orthographic zoom, which
// scales the view without moving the camera. The key frames are saved to and read from a small text file.
// GUI thread only.
class TAV_RENDERER_EXPORT KeyFrameInterpolator {
public:
    enum Method { FITTING = 0, INTERPOLATION = 1 };

    class TAV_RENDERER_EXPORT Keyframe {
    public:
        // The frame's world position and orientation.
        Keyframe(const Frame &frame, float time);
        Keyframe(const Vec3f &position, const Quatf &orientation, float time);

        const Vec3f &position() const { return position_; }
        const Quatf &orientation() const { return orientation_; }
        float time() const { return time_; }
        void set_position(const Vec3f &p) { position_ = p; }
        void set_orientation(const Quatf &q) { orientation_ = q; }
        void set_time(float t) { time_ = t; }
        // Negates the orientation when its dot product with previous is negative.
        void flip_if_needed(const Quatf &previous);

        // The camera's orthographic zoom at a key frame taken in orthographic: the view's half size at the pivot
        // (world units, before the aspect ratio; 0: none kept, a key frame taken in perspective) and the camera's
        // orthographic zoom advance (Camera::orthoZoomAdvance).
        bool has_ortho_zoom() const { return ortho_half_size_ > 0.0f; }
        float ortho_half_size() const { return ortho_half_size_; }
        float ortho_advance() const { return ortho_advance_; }
        // False, keeping the zoom as it is, unless usable_ortho_zoom.
        bool set_ortho_zoom(float half_size, float advance);
        // Finite values up to 1e18, the advance not negative, the half size above 0 and large enough that the
        // projection showing it is finite (1 / half size).
        static bool usable_ortho_zoom(float half_size, float advance);

    private:
        Vec3f position_;
        Quatf orientation_;
        float time_;
        float ortho_half_size_ = 0.0f;
        float ortho_advance_ = 0.0f;
    };

    // frame: the driven frame (not owned; may be null and set later).
    explicit KeyFrameInterpolator(Frame *frame = nullptr);
    // Stops playback without sending any signal and deletes the path.
    virtual ~KeyFrameInterpolator();

    KeyFrameInterpolator(const KeyFrameInterpolator &) = delete;
    KeyFrameInterpolator &operator=(const KeyFrameInterpolator &) = delete;

    Frame *frame() const { return frame_; }
    void set_frame(Frame *frame) { frame_ = frame; }
    // The camera whose orthographic zoom the path keeps (not owned; null, the default: none). A key frame added
    // through add_keyframe while the camera is orthographic then keeps the zoom the camera shows at that frame; one
    // added in perspective keeps none. When every key frame has a zoom, the zoom is part of the path: a playback
    // in orthographic gives the camera the path's zoom at each frame (a frame whose zoom would give no finite
    // projection leaves it as it is), and one in perspective moves the camera forward by the zoom advance, as a
    // switch from orthographic does. Any other path, perspective or mixed, is that of the positions alone and plays
    // leaving the zoom alone.
    Camera *camera() const { return camera_; }
    void set_camera(Camera *camera) { camera_ = camera; }

    // At time 0 for the first key frame, else at the last time + 1.
    bool add_keyframe(const Frame &frame);
    // Refused (logged, false) when time is not after the last key frame's, or when the key frame lies within 1e-6
    // of the last one: its position, and when it and every key frame before keep a zoom, with the half size and
    // advance. Stops playback and invalidates the path.
    bool add_keyframe(const Frame &frame, float time);
    void delete_last_keyframe();
    // Stops playback, removes every key frame and the path.
    void delete_path();

    // Key frame i. An index out of range is logged and gives a default value (the setters then do nothing).
    Frame keyframe(std::size_t i) const;
    const Vec3f &keyframe_position(std::size_t i) const;
    const Quatf &keyframe_orientation(std::size_t i) const;
    float keyframe_time(std::size_t i) const;
    // No check of the time order; each stops playback and invalidates the path.
    void set_keyframe_position(std::size_t i, const Vec3f &position);
    void set_keyframe_orientation(std::size_t i, const Quatf &orientation);
    void set_keyframe_time(std::size_t i, float time);
    std::size_t number_of_keyframes() const { return keyframes_.size(); }

    // 0 without key frames.
    float firstTime() const;
    float lastTime() const;
    float duration() const;

    // Frames per second, 1 to 1000; other values are refused (logged). Invalidates the path.
    void set_frame_rate(int fps);
    int frame_rate() const { return fps_; }
    void set_interpolation_method(Method m);
    Method interpolation_method() const { return method_; }
    // Playback speed factor, above 0; other values are refused (logged). Invalidates the path.
    void set_interpolation_speed(float speed);
    float interpolation_speed() const { return speed_; }

    // Builds the path when it is not valid and returns it.
    const std::vector<Frame> &interpolate();

    // Plays the path from the resume index (a playback that ran to its end restarts at the first frame). A
    // playback still running is ended first, so only one ever runs.
    void start_interpolation();
    // Ends the playback now; the next start continues with the frame that would have come next.
    void stop_interpolation();
    bool is_interpolation_started() const { return playing_; }

    // Need the OpenGL context current.
    void draw_path(const Camera *camera, float thickness, const Vec4f &color);
    void draw_cameras(const Camera *camera, float camera_width, const Vec4f &color);

    // The camera-path text file. False when the file cannot be opened or written, or holds no key frame.
    bool save_keyframes(const std::string &file_name) const;
    // Replaces the key frames by those of the file. False when the file cannot be opened, is malformed (the key
    // frames read before the fault stay) or gives no key frame.
    bool read_keyframes(const std::string &file_name);

    // Sent after each played frame.
    Signal<> frame_interpolated;
    // Sent when a playback ends.
    Signal<> interpolation_stopped;

private:
    // Sets the stop flag, clears playing and ends a running playback at once (its next step runs now and finds
    // the flag).
    void request_stop();
    void invalidate_path();
    // add_keyframe without taking the camera's zoom: key keeps the zoom it has.
    bool append_keyframe(const Keyframe &key);
    // Every key frame keeps a zoom: the zoom is part of the path.
    bool keyframes_have_zoom() const;
    // The position at which to show path frame i. With the path's zoom, an orthographic camera gets it, and a
    // perspective one stands forward by its zoom advance, as after a switch from orthographic.
    Vec3f apply_zoom(std::size_t i);
    // Playback: step shows frame i and schedules after_frame(i); after_frame(i) sends frame_interpolated and
    // goes on with step(i + 1). chain tells a playback from a later one.
    void schedule(int delay_ms, std::function<void()> step);
    void run_pending_step();
    void play_step(unsigned chain, std::size_t i);
    void after_frame(unsigned chain, std::size_t i);
    void end_playback();
    // Path building.
    void build_two_keyframe_path(int count);
    void build_spline_path(int count);
    void delete_drawables();

    Frame *frame_;
    Camera *camera_ = nullptr;
    std::vector<Keyframe> keyframes_;
    std::vector<Frame> path_;
    // Per path frame (orthographic half size, zoom advance); empty when the key frames keep no zoom.
    std::vector<Vec2f> path_zoom_;
    Timer<> timer_;
    std::function<void()> pending_step_;
    unsigned chain_ = 0;
    int fps_ = 30;
    Method method_ = INTERPOLATION;
    float speed_ = 1.0f;
    bool playing_ = false;
    std::size_t resume_index_ = 0;
    bool path_valid_ = false;
    LinesDrawable *path_drawable_ = nullptr;
    TrianglesDrawable *cameras_drawable_ = nullptr;
};

} // namespace tq

#endif
