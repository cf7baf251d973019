#ifndef TAVMAR_RENDERER_SHADOW_H
#define TAVMAR_RENDERER_SHADOW_H

// Shadows of triangles drawables cast by one directional light, by shadow mapping.
//
//   tq::Shadow shadow(camera);        // or tq::SoftShadow; reads the shadow settings once, no GL context needed
//   ...every frame, with the target framebuffer bound and its viewport set:
//   shadow.draw({faces, terrain});    // the surfaces, lit and shadowed, and a backdrop behind them
//
// The light direction is setting::light_position in camera coordinates, so the light turns with the camera.
// Delete the object with the context current. draw() puts the GL state back as it found it.

#include <vector>

#include <tavmar/core/types.h>
#include <tavmar/renderer/export.h>
#include <tavmar/renderer/shader_program.h>

namespace tq {

class Camera;
class FramebufferObject;
class Frustum;
class TrianglesDrawable;

// Fits a light frustum around the camera's scene sphere (light at `light distance` scene radii from the
// centre), renders the depth of the visible drawables from the light into a square map, then draws them for
// the camera, darkened by `darkness` where the map says the light is blocked. With the virtual background on,
// a quad across the far end of the light frustum catches the shadows behind the scene. Both passes apply each
// drawable's manipulation matrix, so a moved model casts its shadow where it stands. GL thread only.
class TAV_RENDERER_EXPORT Shadow {
public:
    // The camera is not owned and must outlive the effect.
    explicit Shadow(Camera *camera);
    virtual ~Shadow();

    Shadow(const Shadow &) = delete;
    Shadow &operator=(const Shadow &) = delete;

    // The shadow map, then the shadowed drawing into the framebuffer bound at the call, depth-tested. An empty
    // list draws the background only. Context current.
    void draw(const std::vector<TrianglesDrawable *> &surfaces);

    // In scene radii from the scene centre; below 1.1 (inside the scene sphere) gives 1.1.
    void set_light_distance(float distance);
    float light_distance() const { return light_distance_; }
    // Clamped to [0, 1]: 0 no shadow, 1 black shadow.
    void set_darkness(float darkness);
    float darkness() const { return darkness_; }

    bool virtual_background() const { return virtual_background_; }
    void set_virtual_background(bool b) { virtual_background_ = b; }

    // Of the last draw(): the light's world position and the light frustum.
    const Vec3f &light_position() const { return light_pos_; }
    const Frustum *light_frustum() const { return light_frustum_; }
    // bias x light projection x light view: world point to shadow-map texture coordinates and depth.
    const Mat4f &shadow_matrix() const { return shadow_matrix_; }

protected:
    // Deletes the framebuffer, both frusta and the background drawable.
    void clear();
    void init();
    void compute_camera_frustum();
    void compute_light_frustum();
    virtual void ensure_fbo();
    virtual void shadow_map_pass(const std::vector<TrianglesDrawable *> &surfaces);
    virtual void render_pass(const std::vector<TrianglesDrawable *> &surfaces);
    virtual void update_virtual_background();
    // The attributes of the shadowed surface programs.
    static const std::vector<ShaderProgram::Attribute> &surface_attributes();
    // Binds the map program, draws the visible surfaces' depth from the light, each moved by its manipulation
    // matrix, and releases the program.
    void draw_depths(ShaderProgram *program, const std::vector<TrianglesDrawable *> &surfaces) const;
    // "MVP", "SHADOW", "wLightPos", "wCamPos" and "darkness" of a bound surface program.
    void set_view_uniforms(ShaderProgram *program) const;
    // The backdrop, when it is on, in the background colour.
    void draw_background(ShaderProgram *program) const;
    // Diagnostic: the light frustum's edges and the light position as lines.
    void draw_light_frustum();

    // World direction towards the light, and the camera's up axis in world space.
    Vec3f light_direction() const;
    Vec3f camera_up_in_world() const;

    Camera *camera_;
    FramebufferObject *fbo_ = nullptr;
    Frustum *camera_frustum_ = nullptr;
    Frustum *light_frustum_ = nullptr;
    Vec3f light_pos_ = Vec3f(0.0f, 0.0f, 0.0f);
    int shadow_map_size_ = 1024;
    bool virtual_background_ = true;
    Vec4f background_color_;
    TrianglesDrawable *background_ = nullptr;
    float light_distance_;
    float darkness_;
    Mat4f shadow_matrix_;
    Mat4f light_view_matrix_;
    Mat4f light_projection_matrix_;
};

} // namespace tq

#endif
