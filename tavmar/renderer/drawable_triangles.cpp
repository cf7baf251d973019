/*
 * Draws a surface with one shader program whose behaviour is switched by integer uniforms. The
 * constructor copies its look from the settings, so a later change there does not reach existing
 * drawables. Each draw refreshes the buffers, uploads matrices, lighting and colouring, binds up
 * to two textures, issues the draw call and then releases what it bound.
 */
#include <tavmar/renderer/drawable_triangles.h>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/clipping_plane.h>
#include <tavmar/renderer/drawable_program.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_program.h>
#include <tavmar/renderer/transform.h>
#include <tavmar/util/setting.h>

namespace tq {

TrianglesDrawable::TrianglesDrawable(const std::string &name, Model *model) : Drawable(name, model) {
    lighting_two_sides_ = setting::triangles_drawable_two_side_lighting;
    distinct_back_color_ = setting::triangles_drawable_distinct_backside_color;
    back_color_ = setting::triangles_drawable_backside_color;
    set_uniform_coloring(setting::surface_mesh_faces_color);
}

void TrianglesDrawable::draw(const Camera *camera) const {
    // Comes before the program look-up, so buffers are refreshed even when no program can be had,
    // and before color_buffer() is tested below.
    refresh_buffers();
    static const std::vector<ShaderProgram::Attribute> attributes = {{ShaderProgram::POSITION, "vtx_position"},
                                                                     {ShaderProgram::TEXCOORD, "vtx_texcoord"},
                                                                     {ShaderProgram::COLOR, "vtx_color"},
                                                                     {ShaderProgram::NORMAL, "vtx_normal"}};
    ShaderProgram *program = internal::drawable_program("surface/surface", attributes, false);
    if (!program)
        return;

    const Mat4f mvp = camera->modelViewProjectionMatrix();
    const Vec3f eye = camera->position();
    // The light setting is in camera coordinates; the inverse model-view matrix takes it to the
    // space of the camera position, so the light moves with the viewer.
    const Vec4f light = inverse(camera->modelViewMatrix()) * setting::light_position;
    const Mat4f manip = manipulated_matrix();
    // Built from the manipulation alone, without the camera, to keep normals in the same space as
    // eye and light.
    const Mat3f normal = transform::normal_matrix(manip);

    program->bind();
    // per_vertex_color needs both a method other than uniform and an existing colour buffer:
    // SCALAR_FIELD with color_buffer() at 0 sends 0.
    program->set_uniform("MVP", mvp.data())
        ->set_uniform("MANIP", manip.data())
        ->set_uniform("NORMAL", normal.data())
        ->set_uniform("lighting", static_cast<int>(lighting_))
        ->set_uniform("wLightPos", light.data())
        ->set_uniform("wCamPos", eye.data())
        ->set_uniform("two_sides_lighting", static_cast<int>(lighting_two_sides_))
        ->set_uniform("distinct_back_color", static_cast<int>(distinct_back_color_))
        ->set_uniform("backside_color", back_color_.data())
        ->set_uniform("smooth_shading", static_cast<int>(smooth_shading_))
        ->set_uniform("ssaoEnabled", static_cast<int>(ssao_enabled_))
        ->set_uniform("per_vertex_color", static_cast<int>(coloring_method_ != UNIFORM_COLOR && color_buffer() != 0))
        ->set_uniform("default_color", color_.data());
    internal::set_material(program, material_);
    internal::set_highlight_range(program, *this);
    internal::set_selection(program, *this);

    const bool use_texture = internal::uses_texture(*this);
    program->set_uniform("use_texture", static_cast<int>(use_texture));
    if (use_texture) {
        program->bind_texture("textureID", internal::texture_id(texture_), 0, GL_TEXTURE_2D);
        program->set_uniform("texture_repeat", texture_repeat_)
            ->set_uniform("fractional_repeat", texture_fractional_repeat_);
    }
    ClippingPlane::instance()->set_program(program);
    ClippingPlane::instance()->set_discard_primitives(program, plane_clip_discard_primitive_);
    // Unit 1 leaves the surface texture on unit 0 in place, as both may be on in one draw.
    if (ssao_enabled_)
        program->bind_texture("ssaoTexture", ssao_texture_, 1, GL_TEXTURE_2D);

    gl_draw();

    // The releases test the same flags as the binds, so each bind has one release, and the program
    // goes last.
    if (ssao_enabled_)
        program->release_texture(GL_TEXTURE_2D);
    if (use_texture)
        program->release_texture(GL_TEXTURE_2D);
    program->release();
}

} // namespace tq
