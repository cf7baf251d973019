/*
 * Renders overlapping transparent triangles without sorting them, by removing the nearest and the
 * farthest remaining layer in each pass. draw first records the depth range of every pixel, then
 * repeats peel and swap_targets, and finally composes the result. Two framebuffers alternate:
 * peel_fbo_[target_] holds the previous pass and is read while the other is written. Front layers
 * accumulate in that pair, whereas back layers are blended one by one into blender_fbo_. stage_
 * tells geometry_pass which program to run, and an optional occlusion query ends the loop early.
 */
#include <tavmar/renderer/dual_depth_peeling.h>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/clipping_plane.h>
#include <tavmar/renderer/drawable_program.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/effect_support.h>
#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shape.h>
#include <tavmar/util/setting.h>

namespace tq {

namespace {

// Colour attachments of a peel framebuffer.
constexpr unsigned int depth_attachment = 0;     // (-nearest, farthest) depth left
constexpr unsigned int front_attachment = 1;     // front colour x opacity so far, opacity so far
constexpr unsigned int back_temp_attachment = 2; // the back layer of one peel

const std::vector<ShaderProgram::Attribute> &quad_attributes() {
    static const std::vector<ShaderProgram::Attribute> attributes = {{ShaderProgram::POSITION, "vtx_position"},
                                                                     {ShaderProgram::TEXCOORD, "vtx_texcoord"}};
    return attributes;
}

// Affects just the draw buffers active at the call, so select them first. The GL clear colour
// stays changed afterwards.
void clear_to(float r, float g, float b, float a) {
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
}

} // namespace

DualDepthPeeling::DualDepthPeeling(Camera *camera) : Transparency(camera) {}

DualDepthPeeling::~DualDepthPeeling() {
    clear();
}

// Nulling the pointers makes a second call harmless and lets the next init build the framebuffers
// again.
void DualDepthPeeling::clear() {
    for (FramebufferObject *&fbo : peel_fbo_) {
        delete fbo;
        fbo = nullptr;
    }
    delete blender_fbo_;
    blender_fbo_ = nullptr;
}

bool DualDepthPeeling::init(int width, int height) {
    width_ = width;
    height_ = height;
    for (FramebufferObject *&fbo : peel_fbo_) {
        if (!fbo) {
            fbo = new FramebufferObject(width, height, 0);
            // The order of these calls must match the attachment constants: depth 0, front 1, back
            // 2. Depth needs a float format because it stores negative values, which a normalized
            // one would clamp.
            fbo->add_color_texture(GL_RG32F, GL_RG, GL_FLOAT, GL_NEAREST);
            fbo->add_color_texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
            fbo->add_color_texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
        }
        // Runs at every draw, so framebuffers made earlier follow a change of viewport size.
        fbo->ensure_size(width, height);
    }
    if (!blender_fbo_) {
        blender_fbo_ = new FramebufferObject(width, height, 0);
        blender_fbo_->add_color_texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    }
    blender_fbo_->ensure_size(width, height);
    // The background is whatever clear colour the caller has set; it must be read before clear_to
    // overwrites it.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, background_color_.data());
    init_occlusion_query();
    peels_done_ = 0;
    for (const FramebufferObject *fbo : peel_fbo_)
        if (!fbo->is_valid() || fbo->num_color_attachments() != 3)
            return false;
    return blender_fbo_->is_valid() && blender_fbo_->num_color_attachments() == 1;
}

void DualDepthPeeling::draw(const std::vector<TrianglesDrawable *> &surfaces) {
    if (surfaces.empty())
        return;
    // Constructed before any GL state is changed here, and alive until draw returns by whichever
    // path.
    const internal::SavedGlState saved;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // An empty viewport leaves before init, so no framebuffer of zero size is requested.
    if (viewport[2] <= 0 || viewport[3] <= 0)
        return;
    // init creates the query before it checks the framebuffers, so a failure still leaves a query
    // to delete.
    if (!init(viewport[2], viewport[3])) {
        delete_occlusion_query_id();
        return;
    }
    // The offscreen targets start at 0, 0 even when the caller's viewport has an offset.
    glViewport(0, 0, width_, height_);
    // Every fragment has to reach the blending stage, where GL_MAX picks the extremes; a depth
    // test could drop layers that are still needed.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    stage_ = 0;
    init_depth_buffers(surfaces);

    stage_ = 1;
    blender_fbo_->bind(GL_FRAMEBUFFER);
    blender_fbo_->activate_draw_buffer(0);
    // Back layers are blended over this colour, so the background is already part of the back
    // image.
    clear_to(background_color_.x, background_color_.y, background_color_.z, 0.0f);
    blender_fbo_->release(GL_FRAMEBUFFER);
    // A failed peel breaks out before the swap, so target_ still names the last completed pass.
    while (!peeling_done()) {
        if (!peel(surfaces))
            break;
        swap_targets();
    }
    // The last quad goes to the caller's framebuffer and must cover the caller's region, not the
    // offscreen one.
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);

    stage_ = 2;
    blend_final_image();
    delete_occlusion_query_id();
    stage_ = -1;
}

void DualDepthPeeling::init_depth_buffers(const std::vector<TrianglesDrawable *> &surfaces) {
    blender_fbo_->bind(GL_FRAMEBUFFER);
    blender_fbo_->activate_draw_buffer(0);
    clear_to(0.0f, 0.0f, 0.0f, 0.0f);
    blender_fbo_->release(GL_FRAMEBUFFER);
    // Fills the target_ side, which the first peel reads as its previous pass.
    FramebufferObject *fbo = peel_fbo_[target_];
    fbo->bind(GL_FRAMEBUFFER);
    fbo->activate_draw_buffer(front_attachment);
    clear_to(0.0f, 0.0f, 0.0f, 0.0f);
    fbo->activate_draw_buffer(depth_attachment);
    // With GL_MAX on (-depth, depth), fragments at 0.3 and 0.7 give max(-0.3, -0.7) = -0.3 and
    // max(0.3, 0.7) = 0.7, the nearest and farthest in one pass. An untouched pixel keeps (-1,
    // -1), below what depths from 0 to 1 produce.
    clear_to(-1.0f, -1.0f, 0.0f, 0.0f);
    glBlendEquation(GL_MAX);
    geometry_pass(surfaces);
    fbo->release(GL_FRAMEBUFFER);
}

void DualDepthPeeling::geometry_pass(const std::vector<TrianglesDrawable *> &surfaces) {
    const Mat4f mvp = camera_->modelViewProjectionMatrix();
    if (stage_ == 0) {
        ShaderProgram *program = internal::effect_program("transparency/dual_depth_peeling_init",
                                                          {{ShaderProgram::POSITION, "vtx_position"}});
        if (!program)
            return;
        program->bind();
        program->set_uniform("MVP", mvp.data());
        for (const TrianglesDrawable *d : surfaces) {
            // The same visibility test as in the peel stage, so the recorded depths come from the
            // surfaces that will be peeled.
            if (!d->is_visible())
                continue;
            program->set_uniform("MANIP", d->manipulated_matrix().data());
            ClippingPlane::instance()->set_program(program);
            // Set inside the loop because the discard flag belongs to each drawable.
            ClippingPlane::instance()->set_discard_primitives(program, d->plane_clip_discard_primitive());
            d->gl_draw();
        }
        program->release();
    } else if (stage_ == 1) {
        ShaderProgram *program = internal::effect_program("transparency/dual_depth_peeling_peel_rendering",
                                                          {{ShaderProgram::POSITION, "vtx_position"},
                                                           {ShaderProgram::TEXCOORD, "vtx_texcoord"},
                                                           {ShaderProgram::COLOR, "vtx_color"},
                                                           {ShaderProgram::NORMAL, "vtx_normal"}},
                                                          {"fragOutput0", "fragOutput1", "fragOutput2"});
        if (!program)
            return;
        const Vec4f light = inverse(camera_->modelViewMatrix()) * setting::light_position;
        const Vec3f eye = camera_->position();
        program->bind();
        program->set_uniform("MVP", mvp.data())
            ->set_uniform("wLightPos", light.data())
            ->set_uniform("wCamPos", eye.data());
        // Sampling a texture that is being rendered to is undefined in GL, hence the read from
        // target_ while peel has the other framebuffer bound.
        const FramebufferObject *last = peel_fbo_[target_];
        program->bind_texture("DepthBlenderTex", last->color_texture(depth_attachment, true), 0, GL_TEXTURE_2D);
        program->bind_texture("FrontBlenderTex", last->color_texture(front_attachment, true), 1, GL_TEXTURE_2D);
        for (const TrianglesDrawable *d : surfaces) {
            if (!d->is_visible())
                continue;
            internal::set_surface_uniforms(program, d);
            program->set_uniform("lighting", static_cast<int>(d->lighting()))
                ->set_uniform("two_sides_lighting", static_cast<int>(d->lighting_two_sides()))
                ->set_uniform("distinct_back_color", static_cast<int>(d->distinct_back_color()))
                ->set_uniform("backside_color", d->back_color().data())
                ->set_uniform("Alpha", d->opacity());
            const bool use_texture = internal::uses_texture(*d);
            program->set_uniform("use_texture", static_cast<int>(use_texture));
            if (use_texture) {
                // Units 0 and 1 hold the previous depths and front colours for the whole loop, so
                // the surface texture takes unit 2.
                program->bind_texture("textureID", internal::texture_id(d->texture()), 2, GL_TEXTURE_2D);
                program->set_uniform("texture_repeat", d->texture_repeat())
                    ->set_uniform("fractional_repeat", d->texture_fractional_repeat());
                d->gl_draw();
                // Off its own unit: unit 0 holds the depths that the next drawables peel against.
                glActiveTexture(GL_TEXTURE2);
                glBindTexture(GL_TEXTURE_2D, 0);
            } else {
                d->gl_draw();
            }
        }
        program->release_texture(GL_TEXTURE_2D);
        program->release();
    }
}

// Runs one pass: draws the geometry into the framebuffer not named by target_, then blends the
// back layer it produced into blender_fbo_. The caller swaps afterwards.
bool DualDepthPeeling::peel(const std::vector<TrianglesDrawable *> &surfaces) {
    FramebufferObject *next = peel_fbo_[1 - target_];
    next->bind(GL_FRAMEBUFFER);
    // glClear gives all active draw buffers one colour, so the zeros here and the -1 for depth
    // take two clears.
    const unsigned int fresh[2] = {front_attachment, back_temp_attachment};
    next->activate_draw_buffers(2, fresh);
    clear_to(0.0f, 0.0f, 0.0f, 0.0f);
    next->activate_draw_buffer(depth_attachment);
    clear_to(-1.0f, -1.0f, 0.0f, 0.0f);

    const unsigned int outputs[3] = {depth_attachment, front_attachment, back_temp_attachment};
    next->activate_draw_buffers(3, outputs);
    // Set again for each peel, since the blend step below leaves GL_FUNC_ADD behind.
    glBlendEquation(GL_MAX);
    geometry_pass(surfaces);
    next->release(GL_FRAMEBUFFER);

    blender_fbo_->bind(GL_FRAMEBUFFER);
    blender_fbo_->activate_draw_buffer(0);
    glBlendEquation(GL_FUNC_ADD);
    // Back layers arrive farthest first, so ordinary "over" blending is right: a layer of value 0
    // and alpha 0.6 over a background of 1.0 leaves 0.4.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Only the quad is counted, not the geometry, so the result reflects the back layer of this
    // peel.
    if (use_occlusion_query_)
        start_occlusion_query();
    ShaderProgram *program = internal::effect_program("transparency/dual_depth_peeling_blend", quad_attributes());
    if (program) {
        program->bind();
        program->bind_texture("TempTex", next->color_texture(back_temp_attachment, true), 0, GL_TEXTURE_2D);
        shape::draw_full_screen_quad(0, 3, 0.0f);
        program->release_texture(GL_TEXTURE_2D);
        program->release();
    }
    if (use_occlusion_query_)
        end_occlusion_query();
    blender_fbo_->release(GL_FRAMEBUFFER);
    // Tested after the query has ended and the framebuffer is released, so begin and end stay
    // paired on failure too.
    if (!program)
        return false;
    ++peels_done_;
    return true;
}

void DualDepthPeeling::blend_final_image() {
    ShaderProgram *program = internal::effect_program("transparency/dual_depth_peeling_final", quad_attributes());
    if (!program)
        return;
    // The composed colour replaces the pixels, as the background is already in the back image.
    glDisable(GL_BLEND);
    program->bind();
    // After the last swap target_ names the framebuffer just written, which holds the front colour
    // of all peels.
    program->bind_texture("FrontBlenderTex", peel_fbo_[target_]->color_texture(front_attachment, true), 0,
                          GL_TEXTURE_2D);
    program->bind_texture("BackBlenderTex", blender_fbo_->color_texture(0, true), 1, GL_TEXTURE_2D);
    shape::draw_full_screen_quad(0, 3, 0.0f);
    program->release_texture(GL_TEXTURE_2D);
    program->release();
}

void DualDepthPeeling::swap_targets() {
    target_ = 1 - target_;
}

bool DualDepthPeeling::peeling_done() const {
    // Without the occlusion query samples_passed_ stays at 1, and with a threshold of 0 just
    // max_peels_ ends the loop.
    return peels_done_ >= max_peels_ || samples_passed_ <= sample_threshold_;
}

void DualDepthPeeling::init_occlusion_query() {
    if (query_ == 0)
        glGenQueries(1, &query_);
    // There is no count before the first peel; 1 stands in for it and exceeds a threshold of 0, so
    // the loop can start.
    samples_passed_ = 1;
}

void DualDepthPeeling::start_occlusion_query() const {
    glBeginQuery(GL_SAMPLES_PASSED, query_);
}

void DualDepthPeeling::end_occlusion_query() {
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint samples = 0;
    // Asking for GL_QUERY_RESULT waits until the GPU has finished the count, so each peel with a
    // query costs a synchronization.
    glGetQueryObjectuiv(query_, GL_QUERY_RESULT, &samples);
    samples_passed_ = samples;
}

void DualDepthPeeling::delete_occlusion_query_id() {
    if (query_ != 0)
        glDeleteQueries(1, &query_);
    // Zero makes the next init generate a new query; a query lives for one draw, which leaves the
    // destructor only framebuffers to free.
    query_ = 0;
}

} // namespace tq
