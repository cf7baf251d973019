/*
 * Carries progress from running loops to one registered client through a process-wide Progress
 * object. Each ProgressLogger raises the shared nesting level while it lives, and only percentages
 * sent below level 2 reach the client. Cancel requests travel the other way, from the client to
 * loggers asking is_canceled().
 */
#include <tavmar/util/progress.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace tq {

ProgressClient::ProgressClient() {
    internal::Progress::instance()->set_client(this);
}

ProgressClient::~ProgressClient() {
    internal::Progress *progress = internal::Progress::instance();
    if (progress->client() == this)
        progress->set_client(nullptr);
}

void ProgressClient::cancel() {
    internal::Progress::instance()->cancel();
}

namespace internal {

Progress *Progress::instance() {
    static Progress progress;
    return &progress;
}

void Progress::notify(std::size_t percent, bool update_viewer) {
    if (client_ != nullptr && level_ < 2)
        client_->notify(percent, update_viewer);
}

void Progress::push() {
    ++level_;
    // Only the outermost logger clears an earlier cancel; a nested one must not drop a request
    // made meanwhile.
    if (level_ == 1)
        canceled_ = false;
}

void Progress::pop() {
    --level_;
}

} // namespace internal

ProgressLogger::ProgressLogger(std::size_t max_value, bool update_viewer, bool quiet)
    : max_value_(max_value), quiet_(quiet), update_viewer_(update_viewer) {
    internal::Progress::instance()->push();
    if (!quiet_)
        internal::Progress::instance()->notify(0, update_viewer_);
}

ProgressLogger::~ProgressLogger() {
    // Sent before pop(): a nested logger's 100 is held back at level 2, but after the pop it would
    // reach the client.
    internal::Progress::instance()->notify(100, update_viewer_);
    internal::Progress::instance()->pop();
}

void ProgressLogger::notify(std::size_t new_value) {
    current_value_ = new_value;
    update();
}

void ProgressLogger::next() {
    ++current_value_;
    update();
}

void ProgressLogger::done() {
    notify(max_value_);
}

void ProgressLogger::reset(std::size_t max_value) {
    max_value_ = max_value;
    notify(0);
}

bool ProgressLogger::is_canceled() const {
    return internal::Progress::instance()->is_canceled();
}

void ProgressLogger::update() {
    // max_value 0 wraps to the largest size_t, so the percentage stays 0.
    const std::size_t divisor = std::max<std::size_t>(max_value_ - 1, 1);
    // With max_value_ 5, the values 0 to 4 give 0, 25, 50, 75 and 100, so the last zero-based
    // index completes the range.
    const std::size_t percent = current_value_ * 100 / divisor;
    if (percent == last_percent_)
        return;
    last_percent_ = percent;
    if (quiet_)
        return;
    internal::Progress::instance()->notify(std::min<std::size_t>(percent, 100), update_viewer_);
}

void print_progress(float fraction) {
    static const std::string bar(60, '|');
    const int percent = static_cast<int>(fraction * 100);
    // Clamped so that neither bar length nor padding goes negative; 0.5 gives 30 bars and 30
    // spaces.
    const int filled = std::clamp(static_cast<int>(fraction * 60), 0, 60);
    std::printf("\r%3d%% [%.*s%*s]", percent, filled, bar.c_str(), 60 - filled, "");
    std::fflush(stdout);
}

} // namespace tq
