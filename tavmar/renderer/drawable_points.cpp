#include <tavmar/renderer/drawable_points.h>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/clipping_plane.h>
#include <tavmar/renderer/drawable_program.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_program.h>
#include <tavmar/renderer/transform.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/setting.h>

namespace tq {

namespace {

using Attributes = std::vector<ShaderProgram::Attribute>;

const Attributes &plain_color_attributes() {
    static const Attributes a = {{ShaderProgram::POSITION, "vtx_position"},
                                 {ShaderProgram::COLOR, "vtx_color"},
                                 {ShaderProgram::NORMAL, "vtx_normal"}};
    return a;
}
const Attributes &plain_texture_attributes() {
    static const Attributes a = {{ShaderProgram::POSITION, "vtx_position"},
                                 {ShaderProgram::TEXCOORD, "vtx_texcoord"},
                                 {ShaderProgram::NORMAL, "vtx_normal"}};
    return a;
}
const Attributes &sphere_color_attributes() {
    static const Attributes a = {{ShaderProgram::POSITION, "vtx_position"}, {ShaderProgram::COLOR, "vtx_color"}};
    return a;
}
const Attributes &sphere_texture_attributes() {
    static const Attributes a = {{ShaderProgram::POSITION, "vtx_position"}, {ShaderProgram::TEXCOORD, "vtx_texcoord"}};
    return a;
}
const Attributes &surfel_texture_attributes() {
    static const Attributes a = {{ShaderProgram::POSITION, "vtx_position"},
                                 {ShaderProgram::NORMAL, "vtx_normal"},
                                 {ShaderProgram::TEXCOORD, "vtx_texcoord"}};
    return a;
}

Vec4f world_light(const Camera *camera) {
    return inverse(camera->modelViewMatrix()) * setting::light_position;
}

} // namespace

PointsDrawable::PointsDrawable(const std::string &name, Model *model) : Drawable(name, model) {
    lighting_two_sides_ = setting::points_drawable_two_side_lighting;
    distinct_back_color_ = setting::points_drawable_distinct_backside_color;
    back_color_ = setting::points_drawable_backside_color;
    set_uniform_coloring(Vec4f(0.0f, 1.0f, 0.0f, 1.0f));
}

void PointsDrawable::draw(const Camera *camera) const {
    refresh_buffers();
    const bool textured = internal::uses_texture(*this);
    switch (impostor_type_) {
    case PLAIN:
        textured ? draw_plain_points_with_texture(camera) : draw_plain_points(camera);
        break;
    case SPHERE:
        textured ? draw_spheres_with_texture_geometry(camera) : draw_spheres_geometry(camera);
        break;
    case SURFEL:
        textured ? draw_surfels_with_texture(camera) : draw_surfels(camera);
        break;
    default:
        break;
    }
}

void PointsDrawable::draw_plain_points(const Camera *camera) const {
    ShaderProgram *program = internal::drawable_program("points/points_plain_color", plain_color_attributes(), false);
    if (!program)
        return;
    const Mat4f mvp = camera->modelViewProjectionMatrix();
    const Mat4f manip = manipulated_matrix();
    const Mat3f normal = transform::normal_matrix(manip);
    const Vec4f light = world_light(camera);
    const Vec3f eye = camera->position();
    glPointSize(point_size_);
    program->bind();
    program->set_uniform("MVP", mvp.data())
        ->set_uniform("MANIP", manip.data())
        ->set_uniform("NORMAL", normal.data())
        ->set_uniform("lighting", static_cast<int>(lighting_ && normal_buffer() != 0))
        ->set_uniform("two_sides_lighting", static_cast<int>(lighting_two_sides_))
        ->set_uniform("wLightPos", light.data())
        ->set_uniform("wCamPos", eye.data())
        ->set_uniform("per_vertex_color", static_cast<int>(coloring_method_ != UNIFORM_COLOR && color_buffer() != 0))
        ->set_uniform("default_color", color_.data())
        ->set_uniform("distinct_back_color", static_cast<int>(distinct_back_color_))
        ->set_uniform("backside_color", back_color_.data());
    internal::set_material(program, material_);
    internal::set_highlight_range(program, *this);
    internal::set_selection(program, *this);
    ClippingPlane::instance()->set_program(program);
    gl_draw();
    program->release();
}

void PointsDrawable::draw_plain_points_with_texture(const Camera *camera) const {
    ShaderProgram *program =
        internal::drawable_program("points/points_plain_texture", plain_texture_attributes(), false);
    if (!program)
        return;
    const Mat4f mvp = camera->modelViewProjectionMatrix();
    const Mat4f manip = manipulated_matrix();
    const Mat3f normal = transform::normal_matrix(manip);
    const Vec4f light = world_light(camera);
    const Vec3f eye = camera->position();
    glPointSize(point_size_);
    program->bind();
    program->set_uniform("MVP", mvp.data())
        ->set_uniform("MANIP", manip.data())
        ->set_uniform("NORMAL", normal.data())
        ->set_uniform("lighting", static_cast<int>(lighting_ && normal_buffer() != 0))
        ->set_uniform("two_sides_lighting", static_cast<int>(lighting_two_sides_))
        ->set_uniform("wLightPos", light.data())
        ->set_uniform("wCamPos", eye.data())
        ->set_uniform("distinct_back_color", static_cast<int>(distinct_back_color_))
        ->set_uniform("backside_color", back_color_.data());
    internal::set_material(program, material_);
    internal::set_highlight_range(program, *this);
    internal::set_selection(program, *this);
    ClippingPlane::instance()->set_program(program);
    program->bind_texture("textureID", internal::texture_id(texture_), 0, GL_TEXTURE_2D);
    gl_draw();
    program->release_texture(GL_TEXTURE_2D);
    program->release();
}

void PointsDrawable::draw_spheres_geometry(const Camera *camera) const {
    ShaderProgram *program =
        internal::drawable_program("points/points_spheres_geometry_color", sphere_color_attributes(), true);
    if (!program)
        return;
    const Mat4f manip = manipulated_matrix();
    const float radius = camera->pixelGLRatio(camera->pivotPoint()) * point_size_ * 0.5f;
    program->bind();
    program->set_uniform("perspective", static_cast<int>(camera->type() == Camera::PERSPECTIVE))
        ->set_uniform("MV", camera->modelViewMatrix().data())
        ->set_uniform("PROJ", camera->projectionMatrix().data())
        ->set_uniform("MANIP", manip.data())
        ->set_uniform("sphere_radius", radius)
        ->set_uniform("per_vertex_color", static_cast<int>(coloring_method_ != UNIFORM_COLOR && color_buffer() != 0))
        ->set_uniform("default_color", color_.data())
        ->set_uniform("eLightPos", setting::light_position.data())
        ->set_uniform("lighting", static_cast<int>(lighting_));
    internal::set_material(program, material_);
    internal::set_highlight_range(program, *this);
    internal::set_selection(program, *this);
    ClippingPlane::instance()->set_program(program);
    gl_draw();
    program->release();
}

void PointsDrawable::draw_spheres_with_texture_geometry(const Camera *camera) const {
    ShaderProgram *program =
        internal::drawable_program("points/points_spheres_geometry_texture", sphere_texture_attributes(), true);
    if (!program)
        return;
    const Mat4f manip = manipulated_matrix();
    const float radius = camera->pixelGLRatio(camera->pivotPoint()) * point_size_ * 0.5f;
    program->bind();
    program->set_uniform("perspective", static_cast<int>(camera->type() == Camera::PERSPECTIVE))
        ->set_uniform("MV", camera->modelViewMatrix().data())
        ->set_uniform("PROJ", camera->projectionMatrix().data())
        ->set_uniform("MANIP", manip.data())
        ->set_uniform("sphere_radius", radius)
        ->set_uniform("eLightPos", setting::light_position.data())
        ->set_uniform("lighting", static_cast<int>(lighting_));
    internal::set_material(program, material_);
    internal::set_highlight_range(program, *this);
    internal::set_selection(program, *this);
    ClippingPlane::instance()->set_program(program);
    program->bind_texture("textureID", internal::texture_id(texture_), 0, GL_TEXTURE_2D);
    gl_draw();
    program->release_texture(GL_TEXTURE_2D);
    program->release();
}

void PointsDrawable::draw_surfels(const Camera *camera) const {
    ShaderProgram *program = internal::drawable_program("points/points_surfel_color", plain_color_attributes(), true);
    if (!program)
        return;
    const Mat4f mvp = camera->modelViewProjectionMatrix();
    const Mat4f manip = manipulated_matrix();
    const Mat3f normal = transform::normal_matrix(manip);
    const Vec4f light = world_light(camera);
    const Vec3f eye = camera->position();
    const float radius = camera->pixelGLRatio(camera->pivotPoint()) * point_size_ * 0.5f;
    program->bind();
    program->set_uniform("MVP", mvp.data())
        ->set_uniform("MANIP", manip.data())
        ->set_uniform("NORMAL", normal.data())
        ->set_uniform("per_vertex_color", static_cast<int>(coloring_method_ != UNIFORM_COLOR && color_buffer() != 0))
        ->set_uniform("default_color", color_.data())
        ->set_uniform("radius", radius)
        ->set_uniform("wLightPos", light.data())
        ->set_uniform("wCamPos", eye.data())
        ->set_uniform("lighting", static_cast<int>(lighting_))
        ->set_uniform("two_sides_lighting", static_cast<int>(lighting_two_sides_))
        ->set_uniform("distinct_back_color", static_cast<int>(distinct_back_color_))
        ->set_uniform("backside_color", back_color_.data());
    internal::set_highlight_range(program, *this);
    internal::set_material(program, material_);
    internal::set_selection(program, *this);
    ClippingPlane::instance()->set_program(program);
    gl_draw();
    program->release();
}

void PointsDrawable::draw_surfels_with_texture(const Camera *camera) const {
    ShaderProgram *program =
        internal::drawable_program("points/points_surfel_texture", surfel_texture_attributes(), true);
    if (!program)
        return;
    const Mat4f mvp = camera->modelViewProjectionMatrix();
    const Mat4f manip = manipulated_matrix();
    const Mat3f normal = transform::normal_matrix(manip);
    const Vec4f light = world_light(camera);
    const Vec3f eye = camera->position();
    const float radius = camera->pixelGLRatio(camera->pivotPoint()) * point_size_ * 0.5f;
    program->bind();
    // The "Material" block is left as the last writer set it.
    program->set_uniform("MVP", mvp.data())
        ->set_uniform("MANIP", manip.data())
        ->set_uniform("NORMAL", normal.data())
        ->set_uniform("radius", radius)
        ->set_uniform("wLightPos", light.data())
        ->set_uniform("wCamPos", eye.data())
        ->set_uniform("lighting", static_cast<int>(lighting_))
        ->set_uniform("two_sides_lighting", static_cast<int>(lighting_two_sides_))
        ->set_uniform("distinct_back_color", static_cast<int>(distinct_back_color_))
        ->set_uniform("backside_color", back_color_.data());
    internal::set_highlight_range(program, *this);
    internal::set_selection(program, *this);
    ClippingPlane::instance()->set_program(program);
    program->bind_texture("textureID", internal::texture_id(texture_), 0, GL_TEXTURE_2D);
    gl_draw();
    program->release_texture(GL_TEXTURE_2D);
    program->release();
}

void PointsDrawable::draw_spheres_sprite(const Camera *camera) const {
    ShaderProgram *program =
        internal::drawable_program("points/points_spheres_sprite_color", sphere_color_attributes(), false);
    if (!program)
        return;
    const Mat4f manip = manipulated_matrix();
    const float radius = camera->pixelGLRatio(camera->pivotPoint()) * point_size_ * 0.5f;
    glEnable(GL_PROGRAM_POINT_SIZE);
    program->bind();
    program->set_uniform("perspective", static_cast<int>(camera->type() == Camera::PERSPECTIVE))
        ->set_uniform("MV", camera->modelViewMatrix().data())
        ->set_uniform("PROJ", camera->projectionMatrix().data())
        ->set_uniform("MANIP", manip.data())
        ->set_uniform("screen_width", camera->screenWidth())
        ->set_uniform("sphere_radius", radius)
        ->set_uniform("per_vertex_color", static_cast<int>(coloring_method_ != UNIFORM_COLOR && color_buffer() != 0))
        ->set_uniform("default_color", color_.data())
        ->set_uniform("eLightPos", setting::light_position.data())
        ->set_uniform("lighting", static_cast<int>(lighting_));
    internal::set_material(program, material_);
    internal::set_highlight_range(program, *this);
    internal::set_selection(program, *this);
    ClippingPlane::instance()->set_program(program);
    gl_draw();
    program->release();
    glDisable(GL_PROGRAM_POINT_SIZE);
}

void PointsDrawable::draw_spheres_with_texture_sprite(const Camera *) const {
    LOG_FIRST_N(5, WARNING, "Draw points as spheres with sprite is deprecated");
    LOG_FIRST_N(5, WARNING, "Please use the implementation based on geometry shader");
}

} // namespace tq
