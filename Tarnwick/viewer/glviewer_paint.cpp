// OpenGL set-up, the paint cycle and the off-screen snapshot.

#include "viewer/glviewer.h"

#include "roaming/roamer.h"

#include <algorithm>
#include <vector>

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#include <tavmar/core/model.h>
#include <tavmar/renderer/ambient_occlusion.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/eye_dome_lighting.h>
#include <tavmar/renderer/opengl_util.h>
#include <tavmar/renderer/renderer.h>
#include <tavmar/renderer/shape.h>
#include <tavmar/renderer/text_renderer.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/resource.h>
#include <tavmar/util/setting.h>

#include "voxels/voxel_display.h"
#include "wind/wind_particles.h"

namespace tq {

namespace {

std::string gl_string(QOpenGLFunctions *gl, GLenum name) {
    const GLubyte *text = gl->glGetString(name);
    // glGetString gives null on an error, and a std::string must not be built from null.
    return text != nullptr ? reinterpret_cast<const char *>(text) : std::string();
}

} // namespace

void GLViewer::initializeGL() {
    QOpenGLWidget::initializeGL();
    gl_ = context()->functions();
    gl_->initializeOpenGLFunctions();
    // Textures may be asked for on this context from now on, whatever the checks below find.
    joinGLUsers();

    OpenglUtil::init();
    if (!gl_->hasOpenGLFeature(QOpenGLFunctions::Multisample))
        LOG(ERROR) << "Multisample not supported on this machine!!! Viewer may not run properly";
    if (!gl_->hasOpenGLFeature(QOpenGLFunctions::Framebuffers))
        LOG(ERROR) << "Framebuffer Object is not supported on this machine!!! Viewer may not run properly";

    background_color_ = setting::background_color;
    gl_->glEnable(GL_DEPTH_TEST);
    gl_->glClearDepthf(1.0f);
    gl_->glClearColor(background_color_[0], background_color_[1], background_color_[2], background_color_[3]);

    const QSurfaceFormat requested = QSurfaceFormat::defaultFormat();
    LOG(INFO) << "OpenGL vendor: " << gl_string(gl_, GL_VENDOR);
    LOG(INFO) << "OpenGL renderer: " << gl_string(gl_, GL_RENDERER);
    LOG(INFO) << "OpenGL version requested: " << requested.majorVersion() << "." << requested.minorVersion();
    LOG(INFO) << "OpenGL version received: " << gl_string(gl_, GL_VERSION);
    LOG(INFO) << "GLSL version received: " << gl_string(gl_, GL_SHADING_LANGUAGE_VERSION);

    GLint major = 0;
    GLint minor = 0;
    // Both values start at 0 because a context that does not know these queries leaves them
    // untouched; it then counts as too old. Version 3.1 gives 31 and is refused, 3.2 gives 32 and
    // passes.
    gl_->glGetIntegerv(GL_MAJOR_VERSION, &major);
    gl_->glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major * 10 + minor < 32) {
        LOG(ERROR) << "Viewer requires at least OpenGL 3.2";
        // Leaving here keeps text_renderer_ null, which is how paintGL knows that it must not draw
        // on this context.
        return;
    }

    dpi_scaling_ = static_cast<float>(devicePixelRatioF());
    LOG(INFO) << "DPI scaling: " << dpi_scaling_;

    // Needs dpi_scaling_, so it comes after the scaling has been read.
    createTextRenderer();
    init();
    resolvePendingTextures();
}

void GLViewer::createTextRenderer() {
    text_renderer_ = new TextRenderer(dpi_scaling_, 512, false);
    // The order of the fonts matters: the product name is drawn with index 0 and the other overlay
    // texts with index 1. postDraw checks that both are there before it draws the name.
    text_renderer_->add_font(resource::directory() + "/fonts/en_Earth-Normal.ttf");
    text_renderer_->add_font(resource::directory() + "/fonts/en_Roboto-Medium.ttf");
    // paintGL comes here after a cleanup without passing through initializeGL, so the viewer has
    // to join again. At the first set-up it is already in the list and nothing changes.
    joinGLUsers();
    cleaned_up_ = false;
}

void GLViewer::joinGLUsers() {
    std::vector<const GLViewer *> &users = viewersWithGL();
    // The search keeps each viewer in the shared list once, however often it joins.
    if (std::find(users.begin(), users.end(), this) == users.end())
        users.push_back(this);
}

void GLViewer::init() {
    // Looks along the negative x axis with z up.
    camera_->setViewDirection(Vec3f(-1.0f, 0.0f, 0.0f));
    camera_->setUpVector(Vec3f(0.0f, 0.0f, 1.0f), true);
}

void GLViewer::resizeGL(int width, int height) {
    QOpenGLWidget::resizeGL(width, height);
    // The widget's own logical size, reached through this-> because the parameters hide the
    // methods. The overlays compare projected positions with width() and height(), so the camera
    // has to work in the same unit.
    camera_->setScreenWidthAndHeight(this->width(), this->height());
}

void GLViewer::paintGL() {
    // Shown again after a cleanup: set up again. A context below OpenGL 3.2 was refused in the set-up:
    // nothing is drawn on it.
    if (text_renderer_ == nullptr && cleaned_up_)
        createTextRenderer();
    if (text_renderer_ == nullptr)
        return;
    resolvePendingTextures();

    // Static, so the sample count is reported once per process and not once per viewer.
    static bool samples_reported = false;
    if (!samples_reported) {
        GLint received = 0;
        gl_->glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &received);
        const int requested = QSurfaceFormat::defaultFormat().samples();
        GLint max_samples = 0;
        gl_->glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
        if (requested > 0 && received != requested) {
            if (received > 0)
                LOG(WARNING) << "MSAA is available with " << received << " samples (" << requested
                             << " requested but max support is " << max_samples << ")";
            else
                LOG(WARNING) << "MSAA is not available (" << requested << " samples requested)";
        } else {
            VLOG(1) << "Samples received: " << received << " (" << requested << " requested, max support is "
                    << max_samples << ")";
        }
        samples_reported = true;
    }

    // The widget's framebuffer keeps the previous frame: every frame starts from a clear one.
    gl_->glClearColor(background_color_[0], background_color_[1], background_color_[2], background_color_[3]);
    gl_->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    preDraw();

    // The drawing below may change blending, and applyAmbientOcclusion switches it on. The state
    // found here is put back before the animations and overlays are drawn.
    const bool blend_enabled = gl_->glIsEnabled(GL_BLEND);
    if (edl_enabled_) {
        beginEyeDomeLighting();
        draw();
        endEyeDomeLighting();
    } else {
        draw();
    }
    // Works on the finished colours of the scene, so it has to follow draw(). The animations and
    // overlays come later and are not darkened.
    if (ssao_enabled_ && !models_.empty())
        applyAmbientOcclusion();
    if (blend_enabled)
        gl_->glEnable(GL_BLEND);
    else
        gl_->glDisable(GL_BLEND);

    // The frame's depth is complete here; picks read it from now on.
    ++frame_count_;

    drawForestAnimations();
    postDraw();
}

void GLViewer::preDraw() {
    if (!sun_fixed_)
        return;
    // The fourth component is 0, so the sun is a direction and the camera's position has no effect
    // on it. Turning it into eye coordinates at every frame keeps the sun fixed to the scene while
    // the camera moves.
    const Vec<4, float> light = camera_->modelViewMatrix() * Vec<4, float>(sun_direction_, 0.0f);
    setting::light_position = light;
}

// The part of the frame that paintGL and saveSnapshot share. What is added elsewhere, such as
// occlusion or the legend, does not appear in a snapshot.
void GLViewer::draw() {
    for (Model *model : models_)
        if (model->renderer()->is_visible())
            drawModel(model);
    for (Drawable *drawable : drawables_)
        if (drawable->is_visible())
            drawable->draw(camera_);
    drawForestScene();
}

void GLViewer::drawModel(Model *model) {
    // The depth range and depth function are back at their defaults when this ends. draw() and the
    // marking pass of drawnModelAt both count on that from one model to the next.
    Renderer *renderer = model->renderer();
    // Faces a little behind the lines and points that lie on them.
    gl_->glDepthRangef(0.001f, 1.0f);
    for (TrianglesDrawable *drawable : renderer->triangles_drawables())
        if (drawable->is_visible())
            drawable->draw(camera_);
    gl_->glDepthRangef(0.0f, 1.0f);
    // Lines of equal depth, such as edges shared by two drawables, may overwrite each other; with
    // GL_LESS the first one drawn would stay.
    gl_->glDepthFunc(GL_LEQUAL);
    for (LinesDrawable *drawable : renderer->lines_drawables()) {
        if (drawable->is_visible() && (drawable->name() != "bbox" || bounding_boxes_shown_))
            drawable->draw(camera_);
    }
    gl_->glDepthFunc(GL_LESS);
    for (PointsDrawable *drawable : renderer->points_drawables()) {
        if (!drawable->is_visible())
            continue;
        const bool lit = surface_shading_ && drawable->normal_buffer() != 0;
        // Set at each draw, so a change of surface_shading_ shows in the next frame and a type set
        // elsewhere is overwritten. Points without normals cannot be lit and are drawn as spheres.
        drawable->set_impostor_type(lit ? PointsDrawable::PLAIN : PointsDrawable::SPHERE);
        drawable->draw(camera_);
    }
}

// Finds the model nearest to the viewer at a pixel by drawing each model's number into a stencil
// buffer. x and y are device pixels counted from the lower left corner, as glReadPixels counts
// them. The viewer's other drawables and the voxels are not drawn here, so they never hide a
// model.
Model *GLViewer::drawnModelAt(int x, int y, const std::vector<Model *> &models) {
    // The stencil holds 8 bits: 0 marks no model.
    if (models.empty() || models.size() > 255)
        return nullptr;
    const int w = static_cast<int>(static_cast<float>(width()) * dpi_scaling_);
    const int h = static_cast<int>(static_cast<float>(height()) * dpi_scaling_);
    if (x < 0 || y < 0 || x >= w || y >= h)
        return nullptr;
    // A reference, not a copy: after pick_block_ is set below, block stands for the new rectangle,
    // and the lookup at the end uses it.
    const QRect &block = pick_block_;
    // The marks hold for one frame, one list of models in the same order, since they are positions
    // in that list, and one block. A change in any of these draws them anew.
    if (pick_frame_ != frame_count_ || pick_models_ != models || !block.contains(x, y)) {
        // A mouse moving over a still view asks about one pixel after another: the block of pixels around the
        // one asked about is marked in the same pass, for those that follow.
        constexpr int kBlock = 64;
        // Cleared first, so that a failure below leaves no list that could match. The next call
        // then tries again instead of reading old marks.
        pick_models_.clear();
        if (!makeContextCurrent())
            return nullptr;
        // Deleting and creating the framebuffer needs the current context, so this comes after
        // makeContextCurrent(). It is replaced when the widget's size in device pixels changes.
        if (pick_fbo_ == nullptr || pick_fbo_->size() != QSize(w, h)) {
            delete pick_fbo_;
            pick_fbo_ = new QOpenGLFramebufferObject(w, h, QOpenGLFramebufferObject::CombinedDepthStencil);
        }
        if (!pick_fbo_->isValid() || !pick_fbo_->bind()) {
            doneCurrent();
            return nullptr;
        }
        // Cut at the edges of the view: for x = 10 and y = 100 the block starts at -22, 68 and is
        // cut to 0, 68 with 42 by 64 pixels.
        pick_block_ = QRect(x - kBlock / 2, y - kBlock / 2, kBlock, kBlock).intersected(QRect(0, 0, w, h));
        gl_->glViewport(0, 0, w, h);
        // The scissor limits both the clearing and the drawing to the block, while the viewport
        // keeps the full size so that the projection is that of the frame.
        gl_->glEnable(GL_SCISSOR_TEST);
        gl_->glScissor(block.x(), block.y(), block.width(), block.height());
        gl_->glClearDepthf(1.0f);
        gl_->glClearStencil(0);
        gl_->glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // Only depth and stencil are needed here. The mask has to be lifted again afterwards, or
        // later frames would write no colour.
        gl_->glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        gl_->glEnable(GL_STENCIL_TEST);
        gl_->glStencilMask(0xFF);
        // The number is written only where the fragment passes the depth test, so the nearest
        // model's number remains whatever the drawing order.
        gl_->glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        for (std::size_t i = 0; i < models.size(); ++i) {
            gl_->glStencilFunc(GL_ALWAYS, static_cast<GLint>(i + 1), 0xFF);
            drawModel(models[i]);
        }
        pick_cache_.assign(static_cast<std::size_t>(block.width()) * static_cast<std::size_t>(block.height()), 0);
        // Rows are read without padding. With the usual alignment of 4, a row of 42 bytes would
        // take 44 and the data would run past the end of pick_cache_.
        gl_->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl_->glReadPixels(block.x(), block.y(), block.width(), block.height(), GL_STENCIL_INDEX, GL_UNSIGNED_BYTE,
                          pick_cache_.data());
        gl_->glDisable(GL_STENCIL_TEST);
        gl_->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl_->glDisable(GL_SCISSOR_TEST);
        pick_fbo_->release();
        doneCurrent();
        // Stored only after the read has succeeded; these two values make the marks valid for
        // later calls.
        pick_models_ = models;
        pick_frame_ = frame_count_;
    }
    // Row by row from the block's lower left corner: in the block at 0, 68 with 42 columns, pixel
    // 10, 100 is at 32 * 42 + 10 = 1354.
    const unsigned char index =
        pick_cache_[static_cast<std::size_t>(y - block.y()) * static_cast<std::size_t>(block.width()) +
                    static_cast<std::size_t>(x - block.x())];
    // Stencil value 1 stands for models[0], and 0 for a pixel that no model covers.
    return index > 0 && index <= models.size() ? models[index - 1u] : nullptr;
}

// The tree voxels, after the models and the viewer's drawables.
void GLViewer::drawForestScene() {
    if (voxel_display_ != nullptr)
        voxel_display_->draw(camera_);
}

void GLViewer::beginEyeDomeLighting() {
    // Created when first needed, so a viewer that never switches the effect on does not pay for
    // it.
    if (edl_ == nullptr)
        edl_ = new EyeDomeLighting(camera_);
    edl_->begin();
}

void GLViewer::endEyeDomeLighting() {
    if (edl_ != nullptr)
        edl_->end();
}

// The frame multiplied by the occlusion factor of the models drawn in it.
void GLViewer::applyAmbientOcclusion() {
    if (ssao_ == nullptr) {
        ssao_ = new AmbientOcclusion(camera_);
        // A fraction of the scene radius.
        ssao_->set_radius(0.05f);
    }
    const unsigned int texture = ssao_->generate(models_);
    // No occlusion texture (an empty viewport): multiplying by the default texture would blacken the frame.
    if (texture == 0)
        return;
    gl_->glBindTexture(GL_TEXTURE_2D, texture);
    // The factor is in the red channel alone. Copying it to green and blue makes the quad grey;
    // otherwise the blending would remove those two colours from the frame.
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_RED);
    gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    gl_->glBindTexture(GL_TEXTURE_2D, 0);

    gl_->glDisable(GL_DEPTH_TEST);
    gl_->glEnable(GL_BLEND);
    // The result is source times destination and nothing else: a factor of 0.5 turns (0.8, 0.6,
    // 0.4) into (0.4, 0.3, 0.2).
    gl_->glBlendFunc(GL_DST_COLOR, GL_ZERO);
    shape::draw_full_screen_quad(texture, 0.0f);
    // Puts the usual transparency function in place for later drawing; whether blending stays on
    // is settled in paintGL.
    gl_->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl_->glEnable(GL_DEPTH_TEST);
}

// The wind particles, then the roamer's path and route.
void GLViewer::drawForestAnimations() {
    if (wind_particles_ != nullptr)
        wind_particles_->draw(camera_);
    if (roamer_ != nullptr)
        roamer_->draw();
}

// Draws the scene at the widget's size in device pixels on white, without overlays and animations.
// False if there is no context to draw on or if the image cannot be written.
bool GLViewer::saveSnapshot(const QString &file_name) {
    if (!makeContextCurrent())
        return false;
    const int w = static_cast<int>(static_cast<float>(width()) * dpi_scaling_);
    const int h = static_cast<int>(static_cast<float>(height()) * dpi_scaling_);
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    format.setSamples(4);
    QImage image;
    {
        // The inner block ends the framebuffer's life while the context is still current, which
        // its destructor needs; doneCurrent() follows only afterwards.
        QOpenGLFramebufferObject fbo(w, h, format);
        fbo.bind();
        gl_->glViewport(0, 0, w, h);
        gl_->glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        gl_->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        // As in paintGL, done before drawing, so that textures still waiting have their chance to
        // be in the picture.
        resolvePendingTextures();
        draw();
        fbo.release();
        // The framebuffer is multisampled; toImage() resolves the samples into plain pixels, so
        // the image can be saved after the context is released.
        image = fbo.toImage();
    }
    gl_->glClearColor(background_color_[0], background_color_[1], background_color_[2], background_color_[3]);
    doneCurrent();
    return image.save(file_name);
}

} // namespace tq
