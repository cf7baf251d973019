/*
 * Draws line segments as thin or wide plain lines, cylinders or cones, each coloured or textured.
 * The draw entry refreshes the buffers and picks a route from the impostor type and the texture
 * state. Every route then runs the same course: fetch a program, bind it, set uniforms, selection
 * and clipping, call gl_draw, release the program. Cylinders and cones share one routine, while
 * plain lines switch programs by width. A route whose program is unavailable draws nothing.
 */
#include <tavmar/renderer/drawable_lines.h>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/clipping_plane.h>
#include <tavmar/renderer/drawable_program.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_program.h>
#include <tavmar/util/setting.h>

namespace tq {

namespace {

using Attributes = std::vector<ShaderProgram::Attribute>;

// Pairs each attribute slot with the name the shader uses for it. The list is built at the first
// call and then reused by every draw.
const Attributes &color_attributes() {
    static const Attributes a = {{ShaderProgram::POSITION, "vtx_position"}, {ShaderProgram::COLOR, "vtx_color"}};
    return a;
}
// Textured programs take their colour from the texture, so texture coordinates stand in for the
// colour attribute.
const Attributes &texture_attributes() {
    static const Attributes a = {{ShaderProgram::POSITION, "vtx_position"}, {ShaderProgram::TEXCOORD, "vtx_texcoord"}};
    return a;
}

} // namespace

// The settings are read once, here; changing them later does not reach drawables that already
// exist.
LinesDrawable::LinesDrawable(const std::string &name, Model *model) : Drawable(name, model) {
    lighting_two_sides_ = setting::lines_drawable_two_side_lighting;
    distinct_back_color_ = setting::lines_drawable_distinct_backside_color;
    back_color_ = setting::lines_drawable_backside_color;
    set_uniform_coloring(Vec4f(0.0f, 0.0f, 0.0f, 1.0f));
}

void LinesDrawable::draw(const Camera *camera) const {
    // Has to come before the routes, which look at color_buffer() for their uniforms ahead of
    // gl_draw. Without it the first draw would find no colour buffer and fall back to the default
    // colour.
    refresh_buffers();
    const bool textured = internal::uses_texture(*this);
    switch (impostor_type_) {
    case PLAIN:
        textured ? draw_plain_lines_with_texture(camera) : draw_plain_lines(camera);
        break;
    case CYLINDER:
        textured ? draw_cylinders_with_texture(camera) : draw_cylinders(camera);
        break;
    case CONE:
        textured ? draw_cones_with_texture(camera) : draw_cones(camera);
        break;
    default:
        break;
    }
}

void LinesDrawable::draw_plain_lines(const Camera *camera) const {
    // A width of exactly 1 still takes the thin program; 1.5 takes the one that widens lines in a
    // geometry stage, which the last argument asks for.
    const bool wide = line_width_ > 1.0f;
    ShaderProgram *program = internal::drawable_program(
        wide ? "lines/lines_plain_color_width_control" : "lines/lines_plain_color", color_attributes(), wide);
    if (!program)
        return;
    const Mat4f manip = manipulated_matrix();
    // Both conditions matter: a colour buffer may remain from earlier while uniform colouring is
    // chosen, and a colouring method may be set with no colours uploaded. In either case
    // default_color is used.
    const int per_vertex_color = coloring_method_ != UNIFORM_COLOR && color_buffer() != 0;
    program->bind();
    if (wide) {
        const Mat4f &mv = camera->modelViewMatrix();
        const Mat4f inv_mv = inverse(mv);
        // World length of one pixel at the pivot point times half the width. With 0.01 units per
        // pixel and a width of 4 this gives 0.02. All segments share this radius, so in
        // perspective those nearer than the pivot look thicker.
        const float radius = camera->pixelGLRatio(camera->pivotPoint()) * line_width_ * 0.5f;
        program->set_uniform("perspective", static_cast<int>(camera->type() == Camera::PERSPECTIVE))
            ->set_uniform("invMV", inv_mv.data())
            ->set_uniform("MV", mv.data())
            ->set_uniform("PROJ", camera->projectionMatrix().data())
            ->set_uniform("MANIP", manip.data())
            ->set_uniform("radius", radius)
            ->set_uniform("default_color", color_.data())
            ->set_uniform("per_vertex_color", per_vertex_color);
    } else {
        // Without widening, the combined matrix is enough; the wide program gets model-view and
        // projection apart because it works between the two.
        const Mat4f mvp = camera->modelViewProjectionMatrix();
        program->set_uniform("MVP", mvp.data())
            ->set_uniform("MANIP", manip.data())
            ->set_uniform("per_vertex_color", per_vertex_color)
            ->set_uniform("default_color", color_.data());
        // Only the thin program is given the highlight range.
        internal::set_highlight_range(program, *this);
    }
    internal::set_selection(program, *this);
    // Clipping is set per draw because each drawable has its own choice of whether cut primitives
    // are dropped whole.
    ClippingPlane::instance()->set_program(program);
    ClippingPlane::instance()->set_discard_primitives(program, plane_clip_discard_primitive_);
    gl_draw();
    program->release();
}

// Follows the coloured version, but sends no colour uniforms, and the wide program gets no
// projection type.
void LinesDrawable::draw_plain_lines_with_texture(const Camera *camera) const {
    const bool wide = line_width_ > 1.0f;
    ShaderProgram *program = internal::drawable_program(
        wide ? "lines/lines_plain_texture_width_control" : "lines/lines_plain_texture", texture_attributes(), wide);
    if (!program)
        return;
    const Mat4f manip = manipulated_matrix();
    program->bind();
    if (wide) {
        const Mat4f &mv = camera->modelViewMatrix();
        const Mat4f inv_mv = inverse(mv);
        // The same radius rule as for coloured wide lines, so turning a texture on does not change
        // the thickness.
        const float radius = camera->pixelGLRatio(camera->pivotPoint()) * line_width_ * 0.5f;
        program->set_uniform("MV", mv.data())
            ->set_uniform("invMV", inv_mv.data())
            ->set_uniform("PROJ", camera->projectionMatrix().data())
            ->set_uniform("MANIP", manip.data())
            ->set_uniform("radius", radius);
    } else {
        const Mat4f mvp = camera->modelViewProjectionMatrix();
        program->set_uniform("MVP", mvp.data())->set_uniform("MANIP", manip.data());
        internal::set_highlight_range(program, *this);
    }
    internal::set_selection(program, *this);
    ClippingPlane::instance()->set_program(program);
    ClippingPlane::instance()->set_discard_primitives(program, plane_clip_discard_primitive_);
    // The sampler reads texture unit 0. The texture is released after the draw so that it does not
    // stay bound for the next drawable.
    program->bind_texture("textureID", internal::texture_id(texture_), 0, GL_TEXTURE_2D);
    gl_draw();
    program->release_texture(GL_TEXTURE_2D);
    program->release();
}

// The program name and the textured flag have to agree, since the flag picks the attribute list
// and decides which uniforms and texture are sent.
void LinesDrawable::draw_impostors(const Camera *camera, const char *program_name, bool textured) const {
    ShaderProgram *program =
        internal::drawable_program(program_name, textured ? texture_attributes() : color_attributes(), true);
    if (!program)
        return;
    const Mat4f &mv = camera->modelViewMatrix();
    const Mat4f inv_mv = inverse(mv);
    const Mat4f manip = manipulated_matrix();
    // There is no thin variant here: a width of 1 gives a solid with a radius of half a pixel at
    // the pivot's depth.
    const float radius = camera->pixelGLRatio(camera->pivotPoint()) * line_width_ * 0.5f;
    program->bind();
    // Matrices are sent separately because lighting happens in eye space, where the light position
    // from the settings is already given; it therefore needs no transformation.
    program->set_uniform("perspective", static_cast<int>(camera->type() == Camera::PERSPECTIVE))
        ->set_uniform("MV", mv.data())
        ->set_uniform("invMV", inv_mv.data())
        ->set_uniform("PROJ", camera->projectionMatrix().data())
        ->set_uniform("MANIP", manip.data())
        ->set_uniform("radius", radius)
        ->set_uniform("eLightPos", setting::light_position.data())
        ->set_uniform("lighting", static_cast<int>(lighting_));
    // Colour uniforms go only to the coloured programs.
    if (!textured)
        program->set_uniform("default_color", color_.data())
            ->set_uniform("per_vertex_color",
                          static_cast<int>(coloring_method_ != UNIFORM_COLOR && color_buffer() != 0));
    internal::set_material(program, material_);
    internal::set_selection(program, *this);
    ClippingPlane::instance()->set_program(program);
    ClippingPlane::instance()->set_discard_primitives(program, plane_clip_discard_primitive_);
    if (textured)
        program->bind_texture("textureID", internal::texture_id(texture_), 0, GL_TEXTURE_2D);
    // Even when gl_draw refuses inconsistent buffers, the texture and the program are released
    // below.
    gl_draw();
    if (textured)
        program->release_texture(GL_TEXTURE_2D);
    program->release();
}

void LinesDrawable::draw_cylinders(const Camera *camera) const {
    draw_impostors(camera, "lines/lines_cylinders_color", false);
}

void LinesDrawable::draw_cylinders_with_texture(const Camera *camera) const {
    draw_impostors(camera, "lines/lines_cylinders_texture", true);
}

// Cones differ from cylinders only in the program; width, material and lighting are treated alike.
void LinesDrawable::draw_cones(const Camera *camera) const {
    draw_impostors(camera, "lines/lines_cones_color", false);
}

void LinesDrawable::draw_cones_with_texture(const Camera *camera) const {
    draw_impostors(camera, "lines/lines_cones_texture", true);
}

} // namespace tq
