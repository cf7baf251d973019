/*
 * Keeps a drawable's GPU buffers and their element counts in step with its model and issues the
 * draw call over them. Drawing starts with a refresh: a drawable that is marked, or that has no
 * vertex buffer, is refilled by its update function or by buffer::update, which hand arrays back
 * through the upload methods. The uploads record counts and the largest index, and those numbers
 * decide which older buffers still fit and whether a draw may go ahead. Positions have to go up
 * first, because a new position count drops attribute buffers of another length.
 */
#include <tavmar/renderer/drawable.h>

#include <algorithm>
#include <climits>
#include <ostream>

#include <tavmar/core/graph.h>
#include <tavmar/core/model.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/renderer/buffer.h>
#include <tavmar/renderer/manipulator.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/vertex_array_object.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/setting.h>
#include <tavmar/util/stop_watch.h>

namespace tq {

namespace {

// The indices of the live vertices of a model kind that can hold deleted vertices; false when the model holds
// none (or is of a kind without deletion).
template <class M> bool live_vertices_of(const M *m, std::vector<unsigned int> &live) {
    // Without garbage nothing is scanned and the list stays empty.
    if (m == nullptr || !m->has_garbage())
        return false;
    // The count includes deleted slots, so the collected numbers are positions in the model's
    // whole point array.
    const unsigned int n = m->vertices_size();
    live.reserve(n);
    for (unsigned int i = 0; i < n; ++i)
        if (!m->is_deleted(typename M::Vertex(static_cast<int>(i))))
            live.push_back(i);
    // Garbage need not mean deleted vertices. With five slots and none deleted the list holds five
    // entries and the answer is false; with slot 2 deleted it holds 0, 1, 3, 4 and the answer is
    // true.
    return live.size() != n;
}

// Tries the model kinds in turn. A null model fails all three casts and ends in false, like a kind
// that is not listed.
bool live_vertices(const Model *model, std::vector<unsigned int> &live) {
    if (const auto *cloud = dynamic_cast<const PointCloud *>(model))
        return live_vertices_of(cloud, live);
    if (const auto *mesh = dynamic_cast<const SurfaceMesh *>(model))
        return live_vertices_of(mesh, live);
    if (const auto *graph = dynamic_cast<const Graph *>(model))
        return live_vertices_of(graph, live);
    return false;
}

} // namespace

Drawable::Drawable(const std::string &name, Model *model) : name_(name), model_(model), vao_(new VertexArrayObject) {
    material_ = State::Material(setting::material_ambient, setting::material_specular, setting::material_shininess);
}

// The buffers go first because releasing an attribute still binds the vertex array. The model is
// left alone, while the drawable's own manipulator is deleted with it.
Drawable::~Drawable() {
    clear();
    delete vao_;
    delete manipulator_;
    update_func_ = nullptr;
}

// With a model the own box is not consulted, so the reset done by update() shows only in drawables
// without one.
const Box3f &Drawable::bounding_box() const {
    if (model_)
        return model_->bounding_box(false);
    return bbox_;
}

// Only sets a mark, so several calls before a draw cost one rebuild. Without a model the box stays
// empty until positions are uploaded again.
void Drawable::update() {
    bbox_.clear();
    update_needed_ = true;
}

// Leaves the rebuild mark alone, but with the vertex buffer gone the next refresh rebuilds anyway.
void Drawable::clear() {
    release_attribute(vertex_buffer_, 0, num_vertices_);
    release_attribute(color_buffer_, 1, num_colors_);
    release_attribute(normal_buffer_, 2, num_normals_);
    release_attribute(texcoord_buffer_, 3, num_texcoords_);
    disable_element_buffer();
    bbox_.clear();
}

// The location doubles as the index into the fingerprints, which works because the Buffer values 0
// to 3 equal the attribute locations.
void Drawable::release_attribute(unsigned int &buffer, unsigned int location, std::size_t &count) {
    count = 0;
    fingerprints_[location] = 0;
    // The enabled flag of a location belongs to the vertex array, so that has to be bound to
    // change it. Left enabled, the location would have a later draw read from a buffer that no
    // longer exists.
    if (vao_->id() != 0) {
        vao_->bind();
        glDisableVertexAttribArray(location);
        vao_->release();
    }
    VertexArrayObject::release_buffer(buffer);
}

void Drawable::update_vertex_buffer(const std::vector<Vec3f> &vertices, bool dynamic) {
    // Forgotten before the upload, so a failed one cannot leave a fingerprint that claims old
    // content.
    fingerprints_[VERTEX_BUFFER] = 0;
    const std::size_t n = vertices.size();
    // Each position is three floats, so 100 vertices take 1200 bytes. On failure the attribute is
    // released, and the missing buffer makes the next draw try again.
    if (!vao_->create_array_buffer(vertex_buffer_, 0, vertices.data(), n * sizeof(Vec3f), 3, dynamic)) {
        LOG(ERROR) << "Failed creating vertex buffer";
        release_attribute(vertex_buffer_, 0, num_vertices_);
        return;
    }
    num_vertices_ = n;
    // Buffers of earlier geometry that no longer match the positions are dropped.
    if (color_buffer_ != 0 && num_colors_ != n)
        release_attribute(color_buffer_, 1, num_colors_);
    if (normal_buffer_ != 0 && num_normals_ != n)
        release_attribute(normal_buffer_, 2, num_normals_);
    if (texcoord_buffer_ != 0 && num_texcoords_ != n)
        release_attribute(texcoord_buffer_, 3, num_texcoords_);
    // Indices are judged by the largest one, not by their number: with 100 new positions a largest
    // index of 99 is kept, while 100 drops the element buffer.
    if (element_buffer_ != 0 && num_indices_ > 0 && max_index_ >= n)
        disable_element_buffer();

    // With a model the box is copied from it; otherwise it grows from the positions just sent, and
    // an empty upload leaves it empty.
    if (model_) {
        bbox_ = model_->bounding_box(false);
    } else {
        bbox_.clear();
        for (const Vec3f &p : vertices)
            bbox_.grow(p);
    }
}

// The count is not compared with the positions here; buffers_consistent does that at draw time. A
// failed upload releases the buffer, so the drawable can still be drawn without per-vertex
// colours.
void Drawable::update_color_buffer(const std::vector<Vec3f> &colors, bool dynamic) {
    fingerprints_[COLOR_BUFFER] = 0;
    if (vao_->create_array_buffer(color_buffer_, 1, colors.data(), colors.size() * sizeof(Vec3f), 3, dynamic)) {
        num_colors_ = colors.size();
        return;
    }
    LOG(ERROR) << "Failed updating color buffer";
    release_attribute(color_buffer_, 1, num_colors_);
}

void Drawable::update_normal_buffer(const std::vector<Vec3f> &normals, bool dynamic) {
    fingerprints_[NORMAL_BUFFER] = 0;
    if (vao_->create_array_buffer(normal_buffer_, 2, normals.data(), normals.size() * sizeof(Vec3f), 3, dynamic)) {
        num_normals_ = normals.size();
        return;
    }
    LOG(ERROR) << "Failed updating normal buffer";
    release_attribute(normal_buffer_, 2, num_normals_);
}

void Drawable::update_texcoord_buffer(const std::vector<Vec2f> &texcoords, bool dynamic) {
    fingerprints_[TEXCOORD_BUFFER] = 0;
    if (vao_->create_array_buffer(texcoord_buffer_, 3, texcoords.data(), texcoords.size() * sizeof(Vec2f), 2,
                                  dynamic)) {
        num_texcoords_ = texcoords.size();
        return;
    }
    LOG(ERROR) << "Failed updating texcoord buffer";
    release_attribute(texcoord_buffer_, 3, num_texcoords_);
}

// The callback receives room for exactly count pairs, 8 bytes each, and has to write all of them,
// since nothing else fills the buffer.
void Drawable::update_texcoord_buffer(std::size_t count, const std::function<void(Vec2f *)> &fill, bool dynamic) {
    fingerprints_[TEXCOORD_BUFFER] = 0;
    if (vao_->fill_array_buffer(texcoord_buffer_, 3, count * sizeof(Vec2f), 2, dynamic,
                                [&fill](void *target) { fill(static_cast<Vec2f *>(target)); })) {
        num_texcoords_ = count;
        return;
    }
    LOG(ERROR) << "Failed updating texcoord buffer";
    release_attribute(texcoord_buffer_, 3, num_texcoords_);
}

void Drawable::update_element_buffer(const std::vector<unsigned int> &elements) {
    fingerprints_[ELEMENT_BUFFER] = 0;
    // An index list sent through here counts as the upload's own; index_live_vertices sets the
    // flag again after its call.
    live_vertex_index_ = false;
    if (!vao_->create_element_buffer(element_buffer_, elements.data(), elements.size() * sizeof(unsigned int), false)) {
        num_indices_ = 0;
        max_index_ = 0;
        return;
    }
    num_indices_ = elements.size();
    // Kept so that later position uploads and each draw can check the range without the index
    // list. An empty list has no maximum to dereference, hence the zero.
    max_index_ = elements.empty() ? 0 : *std::max_element(elements.begin(), elements.end());
}

// List boundaries are lost: {0, 1, 2} and {2, 3} become 0, 1, 2, 2, 3. Each list therefore has to
// be made of whole primitives already.
void Drawable::update_element_buffer(const std::vector<std::vector<unsigned int>> &elements) {
    if (type() == DT_POINTS) {
        LOG(WARNING) << "Element buffer is not needed for PointsDrawable";
        return;
    }
    std::size_t total = 0;
    for (const auto &list : elements)
        total += list.size();
    std::vector<unsigned int> indices;
    indices.reserve(total);
    for (const auto &list : elements)
        indices.insert(indices.end(), list.begin(), list.end());
    update_element_buffer(indices);
}

// Needs no change to the vertex array, because gl_draw binds the element buffer only around its
// own call.
void Drawable::disable_element_buffer() {
    fingerprints_[ELEMENT_BUFFER] = 0;
    VertexArrayObject::release_buffer(element_buffer_);
    num_indices_ = 0;
    max_index_ = 0;
    live_vertex_index_ = false;
}

void Drawable::release_color_buffer() {
    release_attribute(color_buffer_, COLOR_BUFFER, num_colors_);
}

void Drawable::release_normal_buffer() {
    release_attribute(normal_buffer_, NORMAL_BUFFER, num_normals_);
}

void Drawable::release_texcoord_buffer() {
    release_attribute(texcoord_buffer_, TEXCOORD_BUFFER, num_texcoords_);
}

// Drawing is const while a rebuild writes members, hence the cast. The mark is cleared after the
// rebuild, so an update() made from inside the upload has no effect of its own.
void Drawable::refresh_buffers() const {
    if (update_needed_ || vertex_buffer_ == 0) {
        auto *self = const_cast<Drawable *>(this);
        self->update_buffers_internal();
        self->update_needed_ = false;
    }
}

void Drawable::update_buffers_internal() {
    if (!model_ && !update_func_) {
        LOG_FIRST_N(3, ERROR,
                    "Do not know how to update rendering buffers: drawable not associated with a model and no "
                    "update function specified. ");
        return;
    }
    // An empty model ends the rebuild before the update function is asked, so a custom upload does
    // not run for it either.
    if (model_ && model_->points().empty()) {
        clear();
        LOG_FIRST_N(3, WARNING, "Model has no valid geometry. ");
        return;
    }
    const StopWatch watch;
    // A generated live index has to go before the upload. Otherwise index_live_vertices would take
    // it for one the upload gave and keep it, although the set of deleted vertices may have
    // changed.
    if (live_vertex_index_) {
        disable_element_buffer();
        live_vertex_index_ = false;
    }
    if (update_func_)
        update_func_(model_, this);
    else
        buffer::update(model_, this);
    index_live_vertices();
    if (watch.elapsed_seconds(1) > 0.5)
        LOG(INFO) << "Updating rendering buffers for drawable '" << name_ << "' took " << watch.time_string(1);
}

// Acts only when the uploaded count equals the model's point count. An upload that already left
// out deleted vertices has its own numbering, which the model's vertex indices would not match.
void Drawable::index_live_vertices() {
    if (type() != DT_POINTS || model_ == nullptr || element_buffer_ != 0 || vertex_buffer_ == 0 ||
        num_vertices_ != model_->points().size())
        return;
    std::vector<unsigned int> live;
    if (live_vertices(model_, live)) {
        update_element_buffer(live);
        // Set after the upload, which resets the flag, and only when a buffer really came out of
        // it.
        live_vertex_index_ = element_buffer_ != 0;
    }
}

bool Drawable::buffers_consistent() const {
    // The number of leading vertices the draw can touch. Indices 0, 1, 7 need 8 entries in each
    // existing attribute buffer, however many positions there are; an empty index list needs none.
    const std::size_t needed = element_buffer_ != 0 ? (num_indices_ > 0 ? max_index_ + 1 : 0) : num_vertices_;
    const char *fault = nullptr;
    if (needed > num_vertices_)
        fault = "indices point past the vertex buffer";
    else if (color_buffer_ != 0 && num_colors_ < needed)
        fault = "the color buffer is shorter than the vertex buffer";
    else if (normal_buffer_ != 0 && num_normals_ < needed)
        fault = "the normal buffer is shorter than the vertex buffer";
    else if (texcoord_buffer_ != 0 && num_texcoords_ < needed)
        fault = "the texcoord buffer is shorter than the vertex buffer";
    else if ((element_buffer_ != 0 ? num_indices_ : num_vertices_) > static_cast<std::size_t>(INT_MAX))
        fault = "too many vertices for one draw call";
    if (fault == nullptr)
        return true;
    LOG_FIRST_N(3, ERROR, "Drawable '" << name_ << "' not drawn: " << fault << ". ");
    return false;
}

void Drawable::gl_draw() const {
    // Serves callers that come here directly. After the refresh in draw() it does nothing more,
    // unless there is still no vertex buffer.
    refresh_buffers();
    if (!buffers_consistent())
        return;
    vao_->bind();
    if (element_buffer_ != 0) {
        // The element binding is part of the vertex array's state, so it is made after the array
        // is bound and undone before it is released. The null pointer in the draw call means
        // offset zero in this buffer.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, element_buffer_);
        glDrawElements(static_cast<GLenum>(type()), static_cast<GLsizei>(num_indices_), GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else {
        glDrawArrays(static_cast<GLenum>(type()), 0, static_cast<GLsizei>(num_vertices_));
    }
    vao_->release();
}

void Drawable::buffer_stats(std::ostream &output) const {
    if (vertex_buffer_ != 0) {
        output << "\t" << name_ << std::endl;
        output << "\t\tvertex buffer:     " << num_vertices_ << " vertices, " << num_vertices_ * 12 << " bytes"
               << std::endl;
    }
    if (normal_buffer_ != 0)
        output << "\t\tnormal buffer:     " << num_vertices_ << " normals, " << num_vertices_ * 12 << " bytes"
               << std::endl;
    if (color_buffer_ != 0)
        output << "\t\tcolor buffer:      " << num_vertices_ << " colors, " << num_vertices_ * 12 << " bytes"
               << std::endl;
    if (texcoord_buffer_ != 0)
        output << "\t\ttexcoord buffer:   " << num_vertices_ << " texcoords, " << num_vertices_ * 8 << " bytes"
               << std::endl;
    // Indices are 32-bit, so 300 of them are listed as 1200 bytes.
    if (element_buffer_ != 0)
        output << "\t\tindex buffer:      " << num_indices_ << " indices, " << num_indices_ * 4 << " bytes"
               << std::endl;
}

// An own manipulator hides the model's; without either the result is null.
Manipulator *Drawable::manipulator() {
    if (manipulator_)
        return manipulator_;
    return model_ ? model_->manipulator() : nullptr;
}

const Manipulator *Drawable::manipulator() const {
    if (manipulator_)
        return manipulator_;
    return model_ ? model_->manipulator() : nullptr;
}

// Setting the current one again must not delete it, hence the early return. Passing null drops the
// own manipulator, and the model's applies again.
void Drawable::set_manipulator(Manipulator *manip) {
    if (manip == manipulator_)
        return;
    delete manipulator_;
    manipulator_ = manip;
}

Mat4f Drawable::manipulated_matrix() const {
    const Manipulator *manip = manipulator();
    return manip ? manip->matrix() : Mat4f::identity();
}

} // namespace tq
