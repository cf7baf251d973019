#ifndef TAVMAR_RENDERER_EFFECT_SUPPORT_H
#define TAVMAR_RENDERER_EFFECT_SUPPORT_H

// What the rendering effects share (internal to the library): program look-up and the GL state an effect
// puts back before it returns.

#include <string>
#include <vector>

#include <tavmar/renderer/shader_program.h>

namespace tq {

class TrianglesDrawable;

namespace internal {

// The cached program of that name, else built from its files with output k bound to colour number k; null
// when it cannot be had (the shader manager reports why, once).
ShaderProgram *effect_program(const std::string &name, const std::vector<ShaderProgram::Attribute> &attributes,
                              const std::vector<std::string> &outputs = {});

// The uniforms every effect's surface program takes from a triangles drawable: "MANIP", "NORMAL",
// "smooth_shading", the "Material" block, "per_vertex_color", "default_color", "selected", "highlight_color",
// and the clipping plane's uniforms with the drawable's discard flag.
void set_surface_uniforms(ShaderProgram *program, const TrianglesDrawable *drawable);

// The state the effects change, saved at construction and put back at destruction: depth test, function and
// mask, blending with its equations and factors, scissor and cull enables, clear colour and depth, viewport,
// point size, the bound program and the active texture unit. Framebuffer bindings are the framebuffer
// objects' own (bind and release).
class SavedGlState {
public:
    SavedGlState();
    ~SavedGlState();

    SavedGlState(const SavedGlState &) = delete;
    SavedGlState &operator=(const SavedGlState &) = delete;

private:
    unsigned char depth_test_, depth_mask_, blend_, scissor_test_, cull_face_;
    int depth_func_;
    int blend_src_rgb_, blend_dst_rgb_, blend_src_alpha_, blend_dst_alpha_;
    int blend_equation_rgb_, blend_equation_alpha_;
    float clear_color_[4];
    float clear_depth_;
    int viewport_[4];
    float point_size_;
    int program_;
    int active_texture_;
};

} // namespace internal

} // namespace tq

#endif
