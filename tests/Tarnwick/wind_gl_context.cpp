/*
 * Creates an offscreen context, makes it current and starts the function loader; the destructor
 * releases the shader programs while that context is still current.
 */
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#include <tavmar/renderer/opengl_util.h>
#include <tavmar/renderer/shader_manager.h>

#include "wind_gl_context.h"

namespace tav_test {

struct GlContext::Parts {
    QOffscreenSurface surface;
    QOpenGLContext context;
};

GlContext::GlContext() : parts_(std::make_unique<Parts>()) {
    parts_->surface.setFormat(QSurfaceFormat::defaultFormat());
    parts_->surface.create();
    parts_->context.setFormat(QSurfaceFormat::defaultFormat());
    // The order matters: the loader needs a current context, so a failed step skips the rest.
    ready_ = parts_->context.create() && parts_->context.makeCurrent(&parts_->surface) && tq::OpenglUtil::init();
    if (ready_) {
        QOpenGLFunctions *gl = parts_->context.functions();
        // The bound ends the draining even if errors keep coming.
        for (int i = 0; i < 64 && gl->glGetError() != GL_NO_ERROR; ++i) {
        }
    }
}

GlContext::~GlContext() {
    if (ready_)
        tq::ShaderManager::terminate();
    parts_->context.doneCurrent();
}

} // namespace tav_test
