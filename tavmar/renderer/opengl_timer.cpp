/*
 * Measures GPU time with one GL_TIME_ELAPSED query object, reused by each pair of start and stop.
 */
#include <tavmar/renderer/opengl_timer.h>

#include <cstdint>

#include <tavmar/renderer/opengl.h>
#include <tavmar/util/logging.h>

namespace tq {

OpenGLTimer::OpenGLTimer(bool start_now) {
    glGenQueries(1, &query_);
    if (start_now)
        start();
}

OpenGLTimer::~OpenGLTimer() {
    // Ended before deletion, since an active query would keep the target occupied and block the
    // next timer.
    if (running_)
        glEndQuery(GL_TIME_ELAPSED);
    if (query_ != 0)
        glDeleteQueries(1, &query_);
}

void OpenGLTimer::start() {
    if (query_ == 0 || running_)
        return;
    glBeginQuery(GL_TIME_ELAPSED, query_);
    running_ = true;
    // Stays set after stop(), so the last result can be read repeatedly.
    begun_ = true;
}

void OpenGLTimer::stop() {
    if (!running_)
        return;
    glEndQuery(GL_TIME_ELAPSED);
    running_ = false;
}

double OpenGLTimer::time() {
    // A result becomes available only after the query has ended.
    stop();
    if (!begun_) {
        LOG_FIRST_N(3, WARNING, "GPU timer read before it was started. ");
        return 0.0;
    }
    GLint available = 0;
    // Polls without sleeping, so the calling thread is busy until the GPU has finished.
    while (available == 0) {
        glGetQueryObjectiv(query_, GL_QUERY_RESULT_AVAILABLE, &available);
        // A refused query (lost context, foreign name) would never become available.
        if (available == 0 && glGetError() != GL_NO_ERROR) {
            LOG_FIRST_N(3, WARNING, "GPU timer query failed. ");
            return 0.0;
        }
    }
    GLuint64 elapsed_ns = 0;
    glGetQueryObjectui64v(query_, GL_QUERY_RESULT, &elapsed_ns);
    // Nanoseconds to milliseconds: 2500000 becomes 2.5.
    return static_cast<double>(elapsed_ns) / 1e6;
}

} // namespace tq
