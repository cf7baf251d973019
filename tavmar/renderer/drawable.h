#ifndef TAVMAR_RENDERER_DRAWABLE_H
#define TAVMAR_RENDERER_DRAWABLE_H

// How an upload hands arrays to a drawable.
//
// An upload (tq::buffer::update and its family, or a function given with set_update_func) fills plain
// arrays and passes them to the drawable with the update_*_buffer operations, positions first:
//   update_vertex_buffer(points, false)   3 floats a vertex, location 0 ("vtx_position");
//   update_normal_buffer(normals, false)  location 2, one normal per vertex;
//   update_color_buffer(colors, false)    location 1, one colour per vertex;
//   update_texcoord_buffer(uvs, false)    location 3, one texture coordinate per vertex;
//   update_element_buffer(indices)        32-bit indices into the vertex buffer (lines: pairs, triangles:
//                                         triples), or disable_element_buffer() for a non-indexed list
//                                         that follows an indexed one.
// A position upload whose count differs from an attribute buffer's releases that attribute buffer (and an
// element buffer that points past the new positions), so an upload sends every attribute it wants after the
// positions. gl_draw refuses (logged) a drawable whose attribute buffers are shorter than its vertex buffer
// or whose indices point past it. A points drawable given the whole position array of a model that still
// holds deleted vertices gets an element buffer of the live vertices after the upload, unless the upload
// gave one itself.
// The upload runs inside the drawable's rebuild, on the GL thread, with the context current.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include <tavmar/core/types.h>
#include <tavmar/renderer/export.h>
#include <tavmar/renderer/state.h>

namespace tq {

class Camera;
class Manipulator;
class Model;
class VertexArrayObject;

// The base of everything the renderer puts on screen: one vertex array with up to five buffers (positions,
// colours, normals, texture coordinates, indices), a name, the model shown (not owned, may be null), a
// bounding box and the lazy rebuild: update() marks the drawable, the next draw refills its buffers from
// the model through tq::buffer::update, or through the update function when one is set. While there is no
// vertex buffer (no model, an empty model, a failed upload) every draw rebuilds, so a model filled or an update
// function set later shows at the next draw. GL thread only, with the context current, also for the destructor.
class TAV_RENDERER_EXPORT Drawable : public State {
public:
    // The OpenGL primitive codes.
    enum Type { DT_POINTS = 0, DT_LINES = 1, DT_TRIANGLES = 4 };
    using UpdateFunction = std::function<void(Model *, Drawable *)>;

    // The material comes from the settings.
    Drawable(const std::string &name, Model *model);
    ~Drawable() override;

    Drawable(const Drawable &) = delete;
    Drawable &operator=(const Drawable &) = delete;

    virtual Type type() const = 0;
    // Refreshes stale buffers, then draws with the drawable's program. The camera must be valid.
    virtual void draw(const Camera *camera) const = 0;

    const std::string &name() const { return name_; }
    void set_name(const std::string &n) { name_ = n; }
    Model *model() { return model_; }
    const Model *model() const { return model_; }
    void set_model(Model *m) { model_ = m; }

    // The model's cached box with a model, else the box of the uploaded positions.
    const Box3f &bounding_box() const;

    std::size_t num_vertices() const { return num_vertices_; }
    std::size_t num_indices() const { return num_indices_; }
    unsigned int vertex_buffer() const { return vertex_buffer_; }
    unsigned int color_buffer() const { return color_buffer_; }
    unsigned int normal_buffer() const { return normal_buffer_; }
    unsigned int texcoord_buffer() const { return texcoord_buffer_; }
    unsigned int element_buffer() const { return element_buffer_; }

    // Replaces the upload through tq::buffer::update, also when a model is attached.
    void set_update_func(const UpdateFunction &func) { update_func_ = func; }

    // Marks the drawable for rebuild at its next draw; the buffers stay drawable until then.
    void update();
    bool is_update_needed() const { return update_needed_; }

    // Draws the current buffers with the program the caller has bound (indexed when an element buffer exists).
    void gl_draw() const;

    // `dynamic`: dynamic-draw usage, else static-draw.
    void update_vertex_buffer(const std::vector<Vec3f> &vertices, bool dynamic = false);
    void update_color_buffer(const std::vector<Vec3f> &colors, bool dynamic = false);
    void update_normal_buffer(const std::vector<Vec3f> &normals, bool dynamic = false);
    void update_texcoord_buffer(const std::vector<Vec2f> &texcoords, bool dynamic = false);
    // `count` texture coordinates written by `fill` straight into the buffer.
    void update_texcoord_buffer(std::size_t count, const std::function<void(Vec2f *)> &fill, bool dynamic = false);
    void update_element_buffer(const std::vector<unsigned int> &elements);
    // The lists concatenated; refused (warning) for a points drawable.
    void update_element_buffer(const std::vector<std::vector<unsigned int>> &elements);
    // Deletes the element buffer, so gl_draw draws arrays.
    void disable_element_buffer();
    // Delete one attribute buffer; the vertex array stops reading it.
    void release_color_buffer();
    void release_normal_buffer();
    void release_texcoord_buffer();

    // The buffers by attribute location, then the element buffer.
    enum Buffer { VERTEX_BUFFER = 0, COLOR_BUFFER = 1, NORMAL_BUFFER = 2, TEXCOORD_BUFFER = 3, ELEMENT_BUFFER = 4 };
    // A fingerprint of what a buffer holds, recorded by whoever filled it (0: none), so that an upload of the
    // same content can leave the buffer as it is. Every change of a buffer through this class forgets it.
    std::uint64_t buffer_fingerprint(Buffer buffer) const { return fingerprints_[buffer]; }
    void set_buffer_fingerprint(Buffer buffer, std::uint64_t fingerprint) { fingerprints_[buffer] = fingerprint; }

    // One line per existing buffer, after a line with the name.
    void buffer_stats(std::ostream &output) const;

    // The own manipulator's matrix, else the model's manipulator's, else the identity ("MANIP").
    Mat4f manipulated_matrix() const;
    // The same choice of manipulator, or null.
    Manipulator *manipulator();
    const Manipulator *manipulator() const;
    // The drawable owns it from now on (a previous own manipulator is deleted).
    void set_manipulator(Manipulator *manip);

protected:
    // Deletes all five buffers, zeroes the counts and empties the box.
    void clear();
    virtual void update_buffers_internal();
    // The refresh step of draw: rebuilds when marked or when there is no vertex buffer.
    void refresh_buffers() const;

private:
    // Deletes an attribute buffer and disables its location in the vertex array.
    void release_attribute(unsigned int &buffer, unsigned int location, std::size_t &count);
    // Indexes the live vertices of a points drawable that holds a model's whole position array while the model
    // keeps deleted vertices.
    void index_live_vertices();
    // Whether every attribute and index fits the vertex buffer; logs the first mismatches.
    bool buffers_consistent() const;

    std::string name_;
    Model *model_;
    Box3f bbox_;
    VertexArrayObject *vao_;
    std::size_t num_vertices_ = 0;
    std::size_t num_indices_ = 0;
    bool update_needed_ = false;
    UpdateFunction update_func_;
    unsigned int vertex_buffer_ = 0;
    unsigned int color_buffer_ = 0;
    unsigned int normal_buffer_ = 0;
    unsigned int texcoord_buffer_ = 0;
    unsigned int element_buffer_ = 0;
    std::size_t num_colors_ = 0;
    std::size_t num_normals_ = 0;
    std::size_t num_texcoords_ = 0;
    std::size_t max_index_ = 0;      // the largest index, when num_indices_ > 0
    bool live_vertex_index_ = false; // the element buffer was made by index_live_vertices
    Manipulator *manipulator_ = nullptr;
    std::uint64_t fingerprints_[5] = {0, 0, 0, 0, 0};
};

} // namespace tq

#endif
