#ifndef TAVMAR_RENDERER_AVERAGE_COLOR_BLENDING_H
#define TAVMAR_RENDERER_AVERAGE_COLOR_BLENDING_H

// Weighted-average transparency in one pass; see transparency.h for its use.

#include <vector>

#include <tavmar/core/types.h>
#include <tavmar/renderer/transparency.h>

namespace tq {

class FramebufferObject;

// Accumulates the lit, opacity-weighted colours and the number of fragments of every pixel without depth
// testing (4 samples where the platform has them), then replaces the frame by the average colour over the
// clear colour, covered as n layers of the average opacity would cover it. Exact for layers of one opacity and
// colour; otherwise an approximation that needs no sorting. GL thread only.
class TAV_RENDERER_EXPORT AverageColorBlending : public Transparency {
public:
    explicit AverageColorBlending(Camera *camera);
    ~AverageColorBlending() override;

    void draw(const std::vector<TrianglesDrawable *> &surfaces) override;

protected:
    // Makes or resizes the accumulation framebuffer and reads the clear colour.
    void init(int width, int height);
    void geometry_pass(const std::vector<TrianglesDrawable *> &surfaces);
    // Deletes the framebuffer.
    void clear();

    Vec4f background_color_;
    FramebufferObject *fbo_ = nullptr;
};

} // namespace tq

#endif
