/*
 * Draws points as plain dots, spheres or surfels, each coloured or textured. After the refresh the
 * draw entry picks a route by impostor type and texture state; each route fetches a program, binds
 * it, sets its matrices, lighting and colour, and hands over to a shared tail that sets the
 * remaining state, draws and releases the program. Plain points and surfels are lit in world
 * space, spheres in eye space. Plain points and geometry spheres compile unused features out, so
 * the uniforms sent have to match the chosen defines.
 */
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

// The slot and shader name of each attribute; every route lists the ones its program declares.
const ShaderProgram::Attribute position_attribute{ShaderProgram::POSITION, "vtx_position"};
const ShaderProgram::Attribute color_attribute{ShaderProgram::COLOR, "vtx_color"};
const ShaderProgram::Attribute normal_attribute{ShaderProgram::NORMAL, "vtx_normal"};
const ShaderProgram::Attribute texcoord_attribute{ShaderProgram::TEXCOORD, "vtx_texcoord"};

// The model matrices of the world-space programs (plain points, surfels).
void set_world_transforms(ShaderProgram *program, const Camera *camera, const Mat4f &manip) {
    // A matrix returned by value lives only to the end of this statement, so its data pointer must
    // not be kept for later.
    program->set_uniform("MVP", camera->modelViewProjectionMatrix().data())->set_uniform("MANIP", manip.data());
}

// The world-space light, the eye and the normal matrix of the world-lit programs.
void set_world_lighting(ShaderProgram *program, const Camera *camera, const Mat4f &manip, const State &state) {
    // Built from the manipulation alone, without the camera, because normals stay in world space
    // here.
    const Mat3f normal_matrix = transform::normal_matrix(manip);
    // The setting holds the light in eye space, and the inverse model-view matrix takes it to
    // world space. The light therefore moves along with the camera.
    const Vec4f light = inverse(camera->modelViewMatrix()) * setting::light_position;
    const Vec3f eye = camera->position();
    program->set_uniform("NORMAL", normal_matrix.data())
        ->set_uniform("wLightPos", light.data())
        ->set_uniform("wCamPos", eye.data())
        ->set_uniform("two_sides_lighting", static_cast<int>(state.lighting_two_sides()))
        ->set_uniform("distinct_back_color", static_cast<int>(state.distinct_back_color()))
        ->set_uniform("backside_color", state.back_color().data());
}

// The eye-space matrices and light of the sphere programs; "perspective" only to programs that have it (the
// orthographic spheres' has not).
void set_eye_lighting(ShaderProgram *program, const Camera *camera, const Mat4f &manip, float radius,
                      const State &state, bool with_projection_type = true) {
    // Left out on request, since a program variant without this uniform must not be sent it.
    if (with_projection_type)
        program->set_uniform("perspective", static_cast<int>(camera->type() == Camera::PERSPECTIVE));
    program->set_uniform("MV", camera->modelViewMatrix().data())
        ->set_uniform("PROJ", camera->projectionMatrix().data())
        ->set_uniform("MANIP", manip.data())
        ->set_uniform("sphere_radius", radius)
        ->set_uniform("eLightPos", setting::light_position.data())
        ->set_uniform("lighting", static_cast<int>(state.lighting()));
}

} // namespace

// The settings are read at construction only. New points are uniformly opaque green.
PointsDrawable::PointsDrawable(const std::string &name, Model *model) : Drawable(name, model) {
    lighting_two_sides_ = setting::points_drawable_two_side_lighting;
    distinct_back_color_ = setting::points_drawable_distinct_backside_color;
    back_color_ = setting::points_drawable_backside_color;
    set_uniform_coloring(Vec4f(0.0f, 1.0f, 0.0f, 1.0f));
}

void PointsDrawable::draw(const Camera *camera) const {
    // Comes before the routes because they look at the colour and normal buffers to choose defines
    // and uniforms.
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
    // An unknown impostor type draws nothing. The two sprite routes are not reached from this
    // switch.
    default:
        break;
    }
}

float PointsDrawable::world_radius(const Camera *camera) const {
    // Half the point size in pixels, turned into world length at the pivot's depth: a size of 10
    // with 0.02 units per pixel gives 0.1.
    return camera->pixelGLRatio(camera->pivotPoint()) * point_size_ * 0.5f;
}

void PointsDrawable::set_colour(ShaderProgram *program) const {
    // Per-vertex colour needs both a colouring method and a buffer; otherwise the shader falls
    // back to default_color, which is sent in either case.
    program->set_uniform("per_vertex_color", static_cast<int>(coloring_method_ != UNIFORM_COLOR && color_buffer() != 0))
        ->set_uniform("default_color", color_.data());
}

// The common tail of the sphere and surfel routes. The program has to be bound, and it is released
// on return, so its own uniforms must be set before this call.
void PointsDrawable::finish_draw(ShaderProgram *program, bool textured, bool clips_itself,
                                 bool clipping_uniforms) const {
    internal::set_highlight_range(program, *this);
    internal::set_selection(program, *this);
    if (clipping_uniforms)
        ClippingPlane::instance()->set_program(program);
    issue_draw(program, textured, clips_itself);
}

void PointsDrawable::issue_draw(ShaderProgram *program, bool textured, bool clips_itself) const {
    // An enabled clip distance that a program does not write is undefined and could cut points
    // away. Both callers set the plane's uniforms earlier, so this has the last word on the two
    // distances.
    if (clips_itself) {
        // Their programs write no clip distances.
        glDisable(GL_CLIP_DISTANCE0);
        glDisable(GL_CLIP_DISTANCE1);
    }
    if (textured)
        program->bind_texture("textureID", internal::texture_id(texture_), 0, GL_TEXTURE_2D);
    // May refuse to draw, but the texture and the program are released regardless.
    gl_draw();
    if (textured)
        program->release_texture(GL_TEXTURE_2D);
    program->release();
}

void PointsDrawable::draw_plain(const Camera *camera, bool textured) const {
    // The states that are off are compiled out of the program, and their uniforms are not sent.
    const bool clipping = ClippingPlane::instance()->is_enabled();
    // Lighting needs normals; without a normal buffer the points are drawn unlit even when
    // lighting is on.
    const bool lit = lighting_ && normal_buffer() != 0;
    const bool per_vertex = coloring_method_ != UNIFORM_COLOR && color_buffer() != 0;
    std::vector<std::string> defines;
    if (!clipping)
        defines.emplace_back("NO_CLIPPING");
    if (!lit)
        defines.emplace_back("NO_LIGHTING");
    if (!highlight_)
        defines.emplace_back("NO_HIGHLIGHT");
    // Holds when nothing can vary the colour between points. Uniform colouring without normals or
    // highlight gives NO_LIGHTING, NO_HIGHLIGHT and CONSTANT_COLOR; an active clipping plane does
    // not matter, as it removes fragments without recolouring them.
    const bool constant_color = !textured && !per_vertex && !lit && !highlight_;
    if (constant_color)
        defines.emplace_back("CONSTANT_COLOR");
    // The attribute list is the same for every set of defines, so normals are named even for the
    // unlit variants.
    ShaderProgram *program =
        textured ? internal::drawable_program("points/points_plain_texture",
                                              Attributes{position_attribute, texcoord_attribute, normal_attribute},
                                              false, defines)
                 : internal::drawable_program("points/points_plain_color",
                                              Attributes{position_attribute, color_attribute, normal_attribute}, false,
                                              defines);
    if (!program)
        return;
    // In pixels and independent of depth, unlike the world radius of spheres and surfels.
    glPointSize(point_size_);
    program->bind();
    const Mat4f manip = manipulated_matrix();
    set_world_transforms(program, camera, manip);
    if (lit) {
        set_world_lighting(program, camera, manip, *this);
        // A constant is enough, because the unlit case was already compiled out.
        program->set_uniform("lighting", 1);
        internal::set_material(program, material_);
    }
    // The constant-colour variant is sent the colour alone, without the per-vertex switch.
    if (constant_color)
        program->set_uniform("default_color", color_.data());
    else if (!textured)
        set_colour(program);
    // Tested with the same flag as the define above; the two have to change together, as do the
    // clipping test and its define.
    if (highlight_)
        internal::set_highlight_range(program, *this);
    internal::set_selection(program, *this);
    if (clipping)
        ClippingPlane::instance()->set_program(program);
    // Goes straight to the last step instead of finish_draw, which would send the highlight range
    // unconditionally.
    issue_draw(program, textured, true);
}

void PointsDrawable::draw_spheres(const Camera *camera, bool textured) const {
    // A software rasteriser shades every fragment of every sphere: orthographic views get a program that
    // finds the surface without casting a ray, and the clipping test is compiled out while the plane is off.
    const bool clipping = ClippingPlane::instance()->is_enabled();
    // Decides both the define and, further down, whether the projection type is sent; the two must
    // stay in agreement.
    const bool orthographic = camera->type() == Camera::ORTHOGRAPHIC;
    std::vector<std::string> defines;
    if (!clipping)
        defines.emplace_back("NO_CLIPPING");
    if (orthographic)
        defines.emplace_back("ORTHOGRAPHIC");
    // The true argument asks for the geometry stage that turns each point into a sphere's outline.
    ShaderProgram *program =
        textured ? internal::drawable_program("points/points_spheres_geometry_texture",
                                              Attributes{position_attribute, texcoord_attribute}, true, defines)
                 : internal::drawable_program("points/points_spheres_geometry_color",
                                              Attributes{position_attribute, color_attribute}, true, defines);
    if (!program)
        return;
    program->bind();
    set_eye_lighting(program, camera, manipulated_matrix(), world_radius(camera), *this, !orthographic);
    if (!textured)
        set_colour(program);
    internal::set_material(program, material_);
    // Passing the clipping state keeps the plane's uniforms away from a program compiled without
    // them.
    finish_draw(program, textured, true, clipping);
}

// Surfels need normals to orient the discs, so the normal attribute is part of both lists.
void PointsDrawable::draw_surfel_discs(const Camera *camera, bool textured) const {
    ShaderProgram *program =
        textured
            ? internal::drawable_program("points/points_surfel_texture",
                                         Attributes{position_attribute, normal_attribute, texcoord_attribute}, true)
            : internal::drawable_program("points/points_surfel_color",
                                         Attributes{position_attribute, color_attribute, normal_attribute}, true);
    if (!program)
        return;
    program->bind();
    const Mat4f manip = manipulated_matrix();
    set_world_transforms(program, camera, manip);
    set_world_lighting(program, camera, manip, *this);
    // Lighting is switched by a uniform here, so one program serves lit and unlit discs.
    program->set_uniform("radius", world_radius(camera))->set_uniform("lighting", static_cast<int>(lighting_));
    // Textured discs leave the "Material" block as the last writer set it.
    if (!textured) {
        set_colour(program);
        internal::set_material(program, material_);
    }
    // Leaves the clip distances enabled as they are, unlike the plain and geometry sphere routes.
    finish_draw(program, textured, false);
}

void PointsDrawable::draw_plain_points(const Camera *camera) const {
    draw_plain(camera, false);
}

void PointsDrawable::draw_plain_points_with_texture(const Camera *camera) const {
    draw_plain(camera, true);
}

void PointsDrawable::draw_spheres_geometry(const Camera *camera) const {
    draw_spheres(camera, false);
}

void PointsDrawable::draw_spheres_with_texture_geometry(const Camera *camera) const {
    draw_spheres(camera, true);
}

void PointsDrawable::draw_surfels(const Camera *camera) const {
    draw_surfel_discs(camera, false);
}

void PointsDrawable::draw_surfels_with_texture(const Camera *camera) const {
    draw_surfel_discs(camera, true);
}

// Draws each sphere on a single point sprite, without a geometry stage.
void PointsDrawable::draw_spheres_sprite(const Camera *camera) const {
    ShaderProgram *program = internal::drawable_program("points/points_spheres_sprite_color",
                                                        Attributes{position_attribute, color_attribute}, false);
    if (!program)
        return;
    // Lets the vertex shader set the sprite size. It is enabled only once the program is known to
    // exist, so the early return above leaves no state behind.
    glEnable(GL_PROGRAM_POINT_SIZE);
    program->bind();
    set_eye_lighting(program, camera, manipulated_matrix(), world_radius(camera), *this);
    program->set_uniform("screen_width", camera->screenWidth());
    set_colour(program);
    internal::set_material(program, material_);
    finish_draw(program, false, false);
    // Turned off again so that plain points keep taking their size from glPointSize.
    glDisable(GL_PROGRAM_POINT_SIZE);
}

// Draws nothing; it only logs, and each message is limited to its first five occurrences.
void PointsDrawable::draw_spheres_with_texture_sprite(const Camera *) const {
    LOG_FIRST_N(5, WARNING, "Draw points as spheres with sprite is deprecated");
    LOG_FIRST_N(5, WARNING, "Please use the implementation based on geometry shader");
}

} // namespace tq
