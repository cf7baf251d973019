// Playback of the key-frame path: one step per period on the GUI thread, through the interpolator's timer.

#include <tavmar/renderer/key_frame_interpolator.h>

#include <algorithm>
#include <cmath>

#include <tavmar/renderer/camera.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

// Single precision as written: 29 ms at 30 frames per second, 36 ms at 25.
int period_ms(int fps) {
    return static_cast<int>(1000.0f / static_cast<float>(fps) * 0.9f);
}

// The ortho coefficient that shows half_size at the pivot depth (> 0), or 0 where the projection would not be
// finite or would turn the view over: a half size at or below 0 (a spline may swing there between key frames), or
// one too small for that depth.
float ortho_coef_for(float half_size, float depth) {
    const float coef = half_size / depth;
    return coef > 0.0f && std::isfinite(coef) && std::isfinite(1.0f / (coef * depth)) ? coef : 0.0f;
}

} // namespace

void KeyFrameInterpolator::start_interpolation() {
    if (keyframes_.empty())
        return;
    if (pending_step_)
        request_stop();
    if (!path_valid_)
        interpolate();
    playing_ = true;
    const unsigned chain = ++chain_;
    schedule(0, [this, chain]() { play_step(chain, resume_index_); });
}

void KeyFrameInterpolator::stop_interpolation() {
    request_stop();
}

void KeyFrameInterpolator::request_stop() {
    timer_.stop();
    playing_ = false;
    run_pending_step();
}

void KeyFrameInterpolator::schedule(int delay_ms, std::function<void()> step) {
    pending_step_ = std::move(step);
    timer_.set_timeout(delay_ms, [this]() { run_pending_step(); });
}

void KeyFrameInterpolator::run_pending_step() {
    const std::function<void()> step = std::move(pending_step_);
    pending_step_ = nullptr;
    if (step)
        step();
}

void KeyFrameInterpolator::play_step(unsigned chain, std::size_t i) {
    if (chain != chain_)
        return; // a later playback has taken over
    if (i >= path_.size()) {
        end_playback();
        return;
    }
    if (timer_.is_stopped()) {
        resume_index_ = i;
        end_playback();
        return;
    }
    const Vec3f position = apply_zoom(i);
    if (frame_)
        frame_->setPositionAndOrientation(position, path_[i].orientation());
    if (chain != chain_)
        return;
    if (timer_.is_stopped()) {
        after_frame(chain, i); // stopped by a listener of the frame: end now
        return;
    }
    schedule(period_ms(fps_), [this, chain, i]() { after_frame(chain, i); });
}

void KeyFrameInterpolator::after_frame(unsigned chain, std::size_t i) {
    if (chain != chain_)
        return;
    if (i + 1 == path_.size())
        resume_index_ = 0;
    frame_interpolated.send();
    play_step(chain, i + 1);
}

Vec3f KeyFrameInterpolator::apply_zoom(std::size_t i) {
    const Frame &frame = path_[i];
    if (!camera_ || i >= path_zoom_.size())
        return frame.position();
    const float depth = -frame.coordinatesOf(camera_->pivotPoint()).z;
    const Vec2f &zoom = path_zoom_[i];
    if (camera_->type() == Camera::ORTHOGRAPHIC) {
        // Before the frame moves, so that the camera's change signal finds the whole view in place.
        const float coef = std::abs(depth) > 1e-9f ? ortho_coef_for(zoom.x, std::abs(depth)) : 0.0f;
        if (coef > 0.0f) {
            camera_->setOrthoCoef(coef);
            camera_->setOrthoZoomAdvance(std::max(zoom.y, 0.0f));
        } else {
            LOG_FIRST_N(3, WARNING,
                        "Camera path: the orthographic half size "
                            << zoom.x << " of frame " << i << " has no finite projection: the zoom stays as it is. ");
        }
        return frame.position();
    }
    // Perspective: forward by the zoom advance, not past the pivot, as a switch from orthographic goes.
    const float forward = zoom.y < depth ? zoom.y : 0.9f * depth;
    if (!(forward > 0.0f))
        return frame.position();
    return frame.position() + frame.inverseTransformOf(Vec3f(0, 0, -1)) * forward;
}

void KeyFrameInterpolator::end_playback() {
    playing_ = false;
    interpolation_stopped.send();
}

} // namespace tq
