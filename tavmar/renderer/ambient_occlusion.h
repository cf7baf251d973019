#ifndef TAVMAR_RENDERER_AMBIENT_OCCLUSION_H
#define TAVMAR_RENDERER_AMBIENT_OCCLUSION_H

// Screen-space ambient occlusion of the models' points and triangles drawables.
//
//   tq::AmbientOcclusion ao(camera);            // once, no GL context needed
//   ...every frame, after drawing the scene, with the target framebuffer bound and its viewport set:
//   const unsigned int texture = ao.generate(models);
//   // multiply the frame by the texture's red channel (1: open, towards 0: occluded)
//
// Delete the object with the context current.

#include <vector>

#include <tavmar/core/types.h>
#include <tavmar/renderer/export.h>

namespace tq {

class Camera;
class FramebufferObject;
class Model;

// Draws the visible models (their visible points and triangles drawables, each moved by the model's
// manipulator) into a buffer of camera-space positions and normals, counts for every pixel how many of 64
// fixed hemisphere samples around its normal, `radius` x the scene radius long and turned by a 4 x 4 noise
// tile, lie behind the drawn surface (by more than `bias`), and blurs the result over 4 x 4 pixels. Pixels
// with nothing drawn get 1. Points without normals take the normal of the surface their neighbours in the
// buffer span, and each point's square is laid onto that surface, so open ground of points stays open.
// generate() puts the GL state back as it found it. GL thread only.
class TAV_RENDERER_EXPORT AmbientOcclusion {
public:
    // The camera is not owned and must outlive the effect.
    explicit AmbientOcclusion(Camera *camera);
    virtual ~AmbientOcclusion();

    AmbientOcclusion(const AmbientOcclusion &) = delete;
    AmbientOcclusion &operator=(const AmbientOcclusion &) = delete;

    // Runs the geometry, occlusion and blur passes at the viewport's size and returns the GL name of the
    // blurred occlusion texture (single channel, float); 0 for an empty viewport. Context current.
    virtual unsigned int generate(const std::vector<Model *> &models);
    // The texture the last generate() returned; 0 before the first one.
    unsigned int ssao_texture() const;

    // Sampling radius as a fraction of the camera's scene radius.
    float radius() const { return radius_; }
    void set_radius(float r) { radius_ = r; }
    // Depth (camera-space units) by which a sample must lie behind the surface to occlude.
    float bias() const { return bias_; }
    void set_bias(float b) { bias_ = b; }

protected:
    void init(int width, int height);
    void geometry_pass(const std::vector<Model *> &models);
    // The surface's camera-space depth per pixel into the blur framebuffer's texture, which the occlusion pass
    // reads and the blur then overwrites.
    void surface_pass();
    void ssao_pass();
    void blur_pass();
    // The 64 kernel vectors and a width x height tile of noise vectors, from a Mersenne Twister with its
    // default seed, so that every object samples alike.
    void generate_noise(int width, int height);

    Camera *camera_;
    float radius_ = 0.5f;
    float bias_ = 0.005f;
    FramebufferObject *geometry_fbo_ = nullptr; // camera-space positions and normals
    FramebufferObject *ssao_fbo_ = nullptr;     // the raw occlusion
    FramebufferObject *blur_fbo_ = nullptr;     // the surface depth, then the blurred occlusion
    std::vector<Vec3f> kernel_;
    unsigned int noise_texture_ = 0;
};

} // namespace tq

#endif
