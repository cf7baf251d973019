#ifndef TAVMAR_RENDERER_SOFT_SHADOW_H
#define TAVMAR_RENDERER_SOFT_SHADOW_H

#include <tavmar/renderer/shadow.h>

namespace tq {

// Shadows with soft edges: percentage-closer filtering whose kernel grows with the distance between the
// receiver and the average blocker found around it (an area light of `softness` in shadow-map units).
// Textured and back-coloured drawables are drawn as the triangles drawable draws them. GL thread only.
class TAV_RENDERER_EXPORT SoftShadow : public Shadow {
public:
    // The camera is not owned; softness from the settings, sample pattern 2.
    explicit SoftShadow(Camera *camera);
    ~SoftShadow() override;

    float softness() const { return softness_; }
    void set_softness(float softness) { softness_ = softness; }
    // 0, 1 or 2: 16, 25 or 32 samples for the blocker search and the filter.
    int sample_pattern() const { return sample_pattern_; }
    void set_sample_pattern(int pattern) { sample_pattern_ = pattern; }

protected:
    void ensure_fbo() override;
    void shadow_map_pass(const std::vector<TrianglesDrawable *> &surfaces) override;
    void render_pass(const std::vector<TrianglesDrawable *> &surfaces) override;

    float softness_;
    int sample_pattern_ = 2;
};

} // namespace tq

#endif
