#ifndef TAVMAR_RENDERER_DUAL_DEPTH_PEELING_H
#define TAVMAR_RENDERER_DUAL_DEPTH_PEELING_H

// Exact order-independent transparency by dual depth peeling; see transparency.h for its use.

#include <vector>

#include <tavmar/core/types.h>
#include <tavmar/renderer/transparency.h>

namespace tq {

class FramebufferObject;
class ShaderProgram;

// Each peel takes the nearest and the farthest layer left at every pixel: the front layers are accumulated
// front to back, the back layers blended back to front over the clear colour. Peeling stops after
// `max_peels` peels (4) or as soon as a peel adds no back-layer sample (occlusion query), so 2 x max_peels
// layers are exact and deeper ones are dropped. The result replaces the frame; the caller's depth buffer is
// neither read nor written. GL thread only.
class TAV_RENDERER_EXPORT DualDepthPeeling : public Transparency {
public:
    explicit DualDepthPeeling(Camera *camera);
    ~DualDepthPeeling() override;

    void draw(const std::vector<TrianglesDrawable *> &surfaces) override;

    int max_peels() const { return max_peels_; }
    void set_max_peels(int n) { max_peels_ = n; }
    // Off: always max_peels peels.
    bool use_occlusion_query() const { return use_occlusion_query_; }
    void set_use_occlusion_query(bool b) { use_occlusion_query_ = b; }
    // Peels run by the last draw().
    int peels_done() const { return peels_done_; }

protected:
    // Makes or resizes the framebuffers, reads the clear colour, makes the query; false when a framebuffer
    // cannot be used.
    bool init(int width, int height);
    // Clears the targets and draws the nearest and farthest depths of all layers (stage 0).
    void init_depth_buffers(const std::vector<TrianglesDrawable *> &surfaces);
    void geometry_pass(const std::vector<TrianglesDrawable *> &surfaces);
    // One peel; false when the blend program is missing, which ends the peeling.
    bool peel(const std::vector<TrianglesDrawable *> &surfaces);
    void blend_final_image();
    // The peel framebuffer just written becomes the one the next peel reads.
    void swap_targets();
    bool peeling_done() const;

    void init_occlusion_query();
    void start_occlusion_query() const;
    void end_occlusion_query();
    void delete_occlusion_query_id();
    // Deletes the framebuffers.
    void clear();

    int width_ = 1024;
    int height_ = 768;
    int max_peels_ = 4;
    int stage_ = -1; // -1 idle, 0 depth initialisation, 1 peeling, 2 final blending
    // Two peel framebuffers in turn, each with the depth pair, the front colour and the back layer of one peel,
    // and one for the blended back layers: a peel reads the depths and front colour that the last peel left in
    // one and writes into the other, so that no pass samples a texture of the framebuffer it draws into.
    FramebufferObject *peel_fbo_[2] = {nullptr, nullptr};
    FramebufferObject *blender_fbo_ = nullptr;
    int target_ = 0; // the peel framebuffer holding the depths and front colour left by the last peel
    int peels_done_ = 0;
    bool use_occlusion_query_ = true;
    unsigned int query_ = 0;
    unsigned int samples_passed_ = 0;
    unsigned int sample_threshold_ = 0;
    Vec4f background_color_;
};

} // namespace tq

#endif
