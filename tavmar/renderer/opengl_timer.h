#ifndef TAVMAR_RENDERER_OPENGL_TIMER_H
#define TAVMAR_RENDERER_OPENGL_TIMER_H

#include <tavmar/renderer/export.h>

namespace tq {

// GPU time of the work issued between start() and stop() (or time()), through a GL_TIME_ELAPSED query.
// Made, used and destroyed with its context current; only one timer may run in a context at a time.
class TAV_RENDERER_EXPORT OpenGLTimer {
public:
    explicit OpenGLTimer(bool start_now = true);
    virtual ~OpenGLTimer();

    void start();
    void stop();

    // Milliseconds of the last timed interval; ends a running query first and waits for the GPU.
    // 0 (and no wait) when the query was never begun.
    double time();

    OpenGLTimer(const OpenGLTimer &) = delete;
    OpenGLTimer &operator=(const OpenGLTimer &) = delete;

private:
    unsigned int query_ = 0;
    bool running_ = false;
    bool begun_ = false; // a result exists only for a query that was begun and ended
};

} // namespace tq

#endif
