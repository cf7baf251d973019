#ifndef TAVMAR_UTIL_PROGRESS_H
#define TAVMAR_UTIL_PROGRESS_H

#include <atomic>
#include <cstddef>

#include <tavmar/util/export.h>

namespace tq {

// The receiver of progress reports (the application's main window derives from it). Constructing one
// registers it; a later receiver replaces an earlier one. A destroyed receiver unregisters itself when
// it is still the registered one, so no report reaches a freed object.
class TAV_UTIL_EXPORT ProgressClient {
public:
    ProgressClient();
    virtual ~ProgressClient();

    // percent runs from 0 to 100; update_viewer is passed through from the counter unchanged.
    virtual void notify(std::size_t percent, bool update_viewer) = 0;

    // Sets the cancel flag: every open counter's is_canceled() is true until the next outermost
    // counter opens.
    virtual void cancel();

    ProgressClient(const ProgressClient &) = delete;
    ProgressClient &operator=(const ProgressClient &) = delete;
};

namespace internal {

// The one process-wide relay between the counters and the receiver. Only the outermost open counter
// (nesting level below 2) reaches the receiver. Single-threaded: counters, relay and receiver run on
// the thread of the operation.
class TAV_UTIL_EXPORT Progress {
public:
    static Progress *instance();

    // Forwards to the receiver when one is registered and the nesting level is below 2.
    virtual void notify(std::size_t percent, bool update_viewer);
    virtual ~Progress() = default;

    // Nesting level + 1; the outermost counter (level becomes 1) clears the cancel flag.
    void push();
    // Nesting level - 1.
    void pop();

    bool is_canceled() const { return canceled_; }
    void cancel() { canceled_ = true; }

    ProgressClient *client() const { return client_; }
    void set_client(ProgressClient *client) { client_ = client; }
    int level() const { return level_; }

private:
    Progress() = default;

    ProgressClient *client_ = nullptr;
    int level_ = 0;
    // Set from the thread that cancels, read by the thread of the operation.
    std::atomic<bool> canceled_{false};
};

} // namespace internal

// A progress counter that an operation keeps on its stack for its duration. Reports are sent only when
// the integer percentage changes (at most 101 reports per counter, plus the final 100 of the
// destructor). Runs on the thread of the operation.
class TAV_UTIL_EXPORT ProgressLogger {
public:
    // max_value: the number of steps. Reports 0 at once unless quiet.
    ProgressLogger(std::size_t max_value, bool update_viewer, bool quiet = false);
    // Reports 100 (also when quiet), then closes the counter's scope.
    virtual ~ProgressLogger();

    // Sets the current value, then updates the percentage.
    virtual void notify(std::size_t new_value);
    // Current value + 1, then updates the percentage.
    virtual void next();
    // notify(max_value).
    virtual void done();

    // A new maximum value, then notify(0).
    void reset(std::size_t max_value);

    // True after ProgressClient::cancel() until the next outermost counter opens.
    bool is_canceled() const;

    ProgressLogger(const ProgressLogger &) = delete;
    ProgressLogger &operator=(const ProgressLogger &) = delete;

protected:
    // percentage = current * 100 / max(max_value - 1, 1) (unsigned arithmetic); reported when it
    // differs from the last one, clipped to 100.
    virtual void update();

private:
    std::size_t max_value_;
    std::size_t current_value_ = 0;
    std::size_t last_percent_ = 0;
    bool quiet_;
    bool update_viewer_;
};

// A console progress bar on standard output: "\r%3d%% [" + bar of 60 characters + "]", flushed.
TAV_UTIL_EXPORT void print_progress(float fraction);

} // namespace tq

#endif
