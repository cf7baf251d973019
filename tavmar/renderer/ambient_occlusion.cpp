/*
 * Computes screen-space ambient occlusion for the visible models and hands back a texture the size
 * of the viewport. generate runs four passes that must keep their order, as later ones read what
 * earlier ones wrote. The geometry pass fills geometry_fbo_ with positions and normals, the
 * surface pass derives an image from them into blur_fbo_, the occlusion pass samples both into
 * ssao_fbo_, and the blur pass writes the final image over blur_fbo_. Framebuffers, sample kernel
 * and noise texture are made on first use, so generate and the destructor need a current OpenGL
 * context.
 */
#include <tavmar/renderer/ambient_occlusion.h>

#include <cmath>
#include <random>

#include <tavmar/core/model.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/clipping_plane.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/effect_support.h>
#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/renderer/manipulator.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/renderer.h>
#include <tavmar/renderer/shape.h>
#include <tavmar/renderer/transform.h>

namespace tq {

namespace {

// generate_noise scales sample i by i / 64 through the literal 0.015625, so the two must change
// together.
constexpr int kernel_size = 64;

const std::vector<ShaderProgram::Attribute> &quad_attributes() {
    static const std::vector<ShaderProgram::Attribute> attributes = {{ShaderProgram::POSITION, "vertexMC"},
                                                                     {ShaderProgram::TEXCOORD, "tcoordMC"}};
    return attributes;
}

// A float in [0, 1) from the top 24 bits of one engine output.
float uniform_draw(std::mt19937 &engine) {
    // 24 bits fit a float's significand exactly, so nothing rounds up to 1: the largest draw is
    // 16777215 / 16777216.
    return static_cast<float>(engine() >> 8) * (1.0f / 16777216.0f);
}

// (2 u3 - 1, 2 u2 - 1, u1) from three draws in the order u1, u2, u3: a direction in the +z hemisphere.
Vec3f hemisphere_draw(std::mt19937 &engine) {
    // Separate statements fix the order of the draws; as arguments of one call they could be
    // evaluated in any order and give other vectors.
    const float u1 = uniform_draw(engine);
    const float u2 = uniform_draw(engine);
    const float u3 = uniform_draw(engine);
    return Vec3f(2.0f * u3 - 1.0f, 2.0f * u2 - 1.0f, u1);
}

// RGB32F where the platform can render into it, else RGBA32F.
GLenum position_format() {
    GLint renderable = GL_NONE;
    glGetInternalformativ(GL_TEXTURE_2D, GL_RGB32F, GL_FRAMEBUFFER_RENDERABLE, 1, &renderable);
    return renderable == GL_FULL_SUPPORT ? GL_RGB32F : GL_RGBA32F;
}

} // namespace

AmbientOcclusion::AmbientOcclusion(Camera *camera) : camera_(camera) {}

AmbientOcclusion::~AmbientOcclusion() {
    delete geometry_fbo_;
    delete ssao_fbo_;
    delete blur_fbo_;
    geometry_fbo_ = ssao_fbo_ = blur_fbo_ = nullptr;
    if (noise_texture_ != 0 && glIsTexture(noise_texture_))
        glDeleteTextures(1, &noise_texture_);
    noise_texture_ = 0;
    kernel_.clear();
}

// Zero until generate has built the framebuffers. The result shares blur_fbo_ with the surface
// image, so it holds occlusion only after blur_pass.
unsigned int AmbientOcclusion::ssao_texture() const {
    return blur_fbo_ ? blur_fbo_->color_texture(0, true) : 0;
}

unsigned int AmbientOcclusion::generate(const std::vector<Model *> &models) {
    const internal::SavedGlState saved;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // An empty viewport, as with a minimised window, keeps the framebuffers as they are and
    // returns the earlier texture, or 0 if there is none.
    if (viewport[2] <= 0 || viewport[3] <= 0)
        return ssao_texture();
    init(viewport[2], viewport[3]);
    // The targets begin at (0, 0) wherever the caller's viewport lies: one of 800 x 600 at (100,
    // 50) is rendered into 800 x 600 pixels from the corner.
    glViewport(0, 0, viewport[2], viewport[3]);
    // Blending would mix stored positions and normals, and a scissor box would limit the clears as
    // well as the drawing.
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    geometry_pass(models);
    glDisable(GL_DEPTH_TEST);
    surface_pass();
    ssao_pass();
    blur_pass();
    return ssao_texture();
}

void AmbientOcclusion::init(int width, int height) {
    if (!geometry_fbo_) {
        const GLenum format = position_format();
        const GLenum pixel_format = format == GL_RGB32F ? GL_RGB : GL_RGBA;
        geometry_fbo_ = new FramebufferObject(width, height, 0);
        geometry_fbo_->add_depth_buffer(GL_DEPTH32F_STENCIL8);
        geometry_fbo_->add_color_texture(format, pixel_format, GL_FLOAT, GL_LINEAR);
        geometry_fbo_->add_color_texture(format, pixel_format, GL_FLOAT, GL_LINEAR);
    }
    geometry_fbo_->ensure_size(width, height);
    // The raw occlusion and the blur target lie in framebuffers of their own, so that no pass samples a
    // texture of the framebuffer it draws into.
    for (FramebufferObject **fbo : {&ssao_fbo_, &blur_fbo_}) {
        if (!*fbo) {
            *fbo = new FramebufferObject(width, height, 0);
            (*fbo)->add_color_texture(GL_R32F, GL_RED, GL_FLOAT, GL_LINEAR);
        }
        (*fbo)->ensure_size(width, height);
    }
}

void AmbientOcclusion::geometry_pass(const std::vector<Model *> &models) {
    ShaderProgram *program = internal::effect_program(
        "ssao/geometry_pass", {{ShaderProgram::POSITION, "vtx_position"}, {ShaderProgram::NORMAL, "vtx_normal"}},
        {"gPosition", "gNormal"});
    if (!program || !geometry_fbo_->bind(GL_FRAMEBUFFER))
        return;
    geometry_fbo_->activate_draw_buffers(0, 1);
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Each attachment is cleared to zero whatever clear colour the caller has set, so pixels
    // without geometry hold a zero position and normal.
    glClearBufferfv(GL_COLOR, 0, zero);
    glClearBufferfv(GL_COLOR, 1, zero);
    // The positions must be the nearest surface's.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // glClear obeys the depth mask, so writing must be on before the clear below.
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);

    program->bind();
    const Mat4f &mv = camera_->modelViewMatrix();
    const Mat3f inv_mv = transform::normal_matrix(mv);
    program->set_uniform("MV", mv.data())
        ->set_uniform("invMV", inv_mv.data())
        ->set_uniform("PROJ", camera_->projectionMatrix().data());
    for (const Model *model : models) {
        const Renderer *renderer = model ? model->renderer() : nullptr;
        if (!renderer || !renderer->is_visible())
            continue;
        const Mat4f manip = model->manipulator() ? model->manipulator()->matrix() : Mat4f::identity();
        const Mat3f normal = transform::normal_matrix(manip);
        program->set_uniform("MANIP", manip.data())->set_uniform("NORMAL", normal.data());
        for (const PointsDrawable *d : renderer->points_drawables()) {
            if (!d->is_visible())
                continue;
            ClippingPlane::instance()->set_program(program);
            glPointSize(d->point_size());
            d->gl_draw();
        }
        for (const TrianglesDrawable *d : renderer->triangles_drawables()) {
            if (!d->is_visible())
                continue;
            ClippingPlane::instance()->set_program(program);
            ClippingPlane::instance()->set_discard_primitives(program, d->plane_clip_discard_primitive());
            program->set_uniform("smooth_shading", static_cast<int>(d->smooth_shading()));
            d->gl_draw();
        }
    }
    program->release();
    geometry_fbo_->release(GL_FRAMEBUFFER);
}

// Borrows blur_fbo_ as scratch space: ssao_pass reads the result as surfaceDepth, and blur_pass
// then overwrites it.
void AmbientOcclusion::surface_pass() {
    if (!blur_fbo_->bind(GL_FRAMEBUFFER))
        return;
    blur_fbo_->activate_draw_buffer(0);
    // Nothing drawn, unless the program can draw the surface.
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glClearBufferfv(GL_COLOR, 0, zero);
    ShaderProgram *program = internal::effect_program("ssao/surface", quad_attributes());
    if (program) {
        program->bind();
        program->set_uniform("PROJ", camera_->projectionMatrix().data());
        program->bind_texture("gPosition", geometry_fbo_->color_texture(0, true), 0, GL_TEXTURE_2D);
        program->bind_texture("gNormal", geometry_fbo_->color_texture(1, true), 1, GL_TEXTURE_2D);
        shape::draw_full_screen_quad(0, 3, 0.0f);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, 0);
        program->release_texture(GL_TEXTURE_2D);
        program->release();
    }
    blur_fbo_->release(GL_FRAMEBUFFER);
}

void AmbientOcclusion::ssao_pass() {
    ShaderProgram *program = internal::effect_program("ssao/ssao", quad_attributes());
    if (!program || !ssao_fbo_->bind(GL_FRAMEBUFFER))
        return;
    ssao_fbo_->activate_draw_buffer(0);
    glClear(GL_COLOR_BUFFER_BIT);
    program->bind();
    // generate_noise fills the kernel and the noise texture together, so an empty kernel means
    // that neither exists yet.
    if (kernel_.empty())
        generate_noise(4, 4);
    // The radius is relative to the scene, so one setting suits models of different size: 0.05 in
    // a scene of radius 200 gives 10 units.
    program->set_uniform("samples[0]", kernel_[0].data())
        ->set_uniform("PROJ", camera_->projectionMatrix().data())
        ->set_uniform("radius", radius_ * camera_->sceneRadius())
        ->set_uniform("bias", bias_);
    program->bind_texture("gPosition", geometry_fbo_->color_texture(0, true), 0, GL_TEXTURE_2D);
    program->bind_texture("gNormal", geometry_fbo_->color_texture(1, true), 1, GL_TEXTURE_2D);
    program->bind_texture("texNoise", noise_texture_, 2, GL_TEXTURE_2D);
    program->bind_texture("surfaceDepth", blur_fbo_->color_texture(0, true), 3, GL_TEXTURE_2D);
    shape::draw_full_screen_quad(0, 3, 0.0f);
    // The texture on unit 3 belongs to blur_fbo_, which the next pass draws into, so it must not
    // stay bound.
    for (const GLenum unit : {GL_TEXTURE1, GL_TEXTURE2, GL_TEXTURE3}) {
        glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    program->release_texture(GL_TEXTURE_2D);
    program->release();
    ssao_fbo_->release(GL_FRAMEBUFFER);
}

void AmbientOcclusion::blur_pass() {
    ShaderProgram *program = internal::effect_program("ssao/blur", quad_attributes());
    if (!program || !blur_fbo_->bind(GL_FRAMEBUFFER))
        return;
    blur_fbo_->activate_draw_buffer(0);
    glClear(GL_COLOR_BUFFER_BIT);
    program->bind();
    program->bind_texture("ssaoInput", ssao_fbo_->color_texture(0, true), 0, GL_TEXTURE_2D);
    shape::draw_full_screen_quad(0, 3, 0.0f);
    program->release_texture(GL_TEXTURE_2D);
    program->release();
    blur_fbo_->release(GL_FRAMEBUFFER);
}

// The engine has its default seed, so each run yields the same kernel and noise. Kernel draws come
// first, four per sample, so a different kernel_size also changes the noise.
void AmbientOcclusion::generate_noise(int width, int height) {
    kernel_.clear();
    std::mt19937 engine;
    for (int i = 0; i < kernel_size; ++i) {
        Vec3f s = hemisphere_draw(engine);
        const float u4 = uniform_draw(engine);
        const float length = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
        // Draws of u1 = 0 and u2 = u3 = 0.5 give the zero vector, which must not be divided by its
        // length.
        s = length > 1.17549435e-38f ? s / length : Vec3f(0.0f, 0.0f, 0.0f);
        // The factor grows with the square of t, which crowds samples near the centre: 0.1 for i =
        // 0, 0.325 for i = 32 and about 0.972 for i = 63.
        const float t = static_cast<float>(i) * 0.015625f;
        kernel_.push_back(s * u4 * (0.1f + 0.9f * t * t));
    }

    std::vector<Vec3f> noise;
    if (width > 0 && height > 0) {
        noise.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int i = 0; i < width * height; ++i)
            noise.push_back(hemisphere_draw(engine));
    }
    if (noise_texture_ == 0)
        glGenTextures(1, &noise_texture_);
    glBindTexture(GL_TEXTURE_2D, noise_texture_);
    // Rows of three floats per texel are multiples of 4 bytes (48 for a width of 4), so the upload
    // expects no padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB32F, width, height, 0, GL_RGB, GL_FLOAT,
                 noise.empty() ? nullptr : noise.data());
    // Only level 0 is uploaded, so the default mipmapping filter would leave the texture
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Repeating lets texture coordinates beyond 1 tile the small pattern.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glBindTexture(GL_TEXTURE_2D, 0);
}

} // namespace tq
