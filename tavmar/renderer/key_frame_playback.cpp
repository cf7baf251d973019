// Playback of the key-frame path: one step per period on the GUI thread, through the interpolator's timer.

#include <tavmar/renderer/key_frame_interpolator.h>

namespace tq {

namespace {

// Single precision as written: 29 ms at 30 frames per second, 36 ms at 25.
int period_ms(int fps) {
    return static_cast<int>(1000.0f / static_cast<float>(fps) * 0.9f);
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
    if (frame_)
        frame_->setPositionAndOrientation(path_[i].position(), path_[i].orientation());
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

void KeyFrameInterpolator::end_playback() {
    playing_ = false;
    interpolation_stopped.send();
}

} // namespace tq
