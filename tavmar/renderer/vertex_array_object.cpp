/*
 * Creates a vertex array on demand and manages buffers whose names stay with the caller. The
 * create and fill functions follow one path: bind the vertex array, obtain storage, read its size
 * back to learn whether the allocation worked, then attach the buffer or delete it and zero the
 * name. Array buffers of unchanged size are reused, while element and storage buffers are made
 * anew on each create. The order of binds matters throughout, since attribute pointers and the
 * element binding are recorded in whichever vertex array is bound.
 */
#include <tavmar/renderer/vertex_array_object.h>

#include <vector>

#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/opengl_util.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

// These checks stand in for glGetError: reading it would take (and lose) errors that earlier, unrelated
// calls left pending for their own callers.

// Whether the buffer bound to `target` holds `size` bytes (a refused allocation leaves it empty).
bool bound_buffer_holds(GLenum target, std::size_t size) {
    // Starts at -1 so that a query that writes nothing, as with no buffer bound, matches no real
    // size. A size of 0 does match an empty buffer, so creating an empty buffer can succeed.
    GLint64 current = -1;
    glGetBufferParameteri64v(target, GL_BUFFER_SIZE, &current);
    return current == static_cast<GLint64>(size);
}

// Valid indices run from 0 to the limit minus 1: with a limit of 16, 15 passes and 16 does not.
// Comparing in 64 bits keeps a huge unsigned value from turning negative, and a failed query
// leaves the maximum at 0, which admits no index.
bool below_limit(unsigned int value, GLenum limit) {
    GLint maximum = 0;
    glGetIntegerv(limit, &maximum);
    return static_cast<GLint64>(value) < static_cast<GLint64>(maximum);
}

void delete_buffer(unsigned int &buffer) {
    if (buffer == 0)
        return;
    // GL detaches a deleted buffer from the bound vertex array, so array 0 is bound first to leave
    // the caller's arrays alone. Callers that need their array must therefore call bind() after
    // this function. A zero name returns earlier and leaves the binding as it was.
    glBindVertexArray(0);
    glDeleteBuffers(1, &buffer);
    buffer = 0;
}

} // namespace

// Lack of support is only logged; the object is still constructed, and no vertex array is
// generated until bind().
VertexArrayObject::VertexArrayObject() {
    // Drawables may be made before any context exists; the check waits for one.
    if (OpenglUtil::init() && !is_supported())
        LOG(ERROR) << "Vertex array object not supported on this platform";
}

// An object that was never bound makes no GL call here, so it needs no context. The buffers are
// not touched: their names belong to the caller.
VertexArrayObject::~VertexArrayObject() {
    if (id_ != 0) {
        glDeleteVertexArrays(1, &id_);
        id_ = 0;
    }
}

void VertexArrayObject::bind() {
    if (id_ == 0)
        glGenVertexArrays(1, &id_);
    // On failure the previously bound vertex array stays bound, and the next bind() tries again.
    if (id_ == 0) {
        LOG(ERROR) << "Failed generating VertexArrayObject";
        return;
    }
    glBindVertexArray(id_);
}

void VertexArrayObject::release() const {
    glBindVertexArray(0);
}

bool VertexArrayObject::is_supported() {
    return OpenglUtil::is_supported("GL_VERSION_2_1") || OpenglUtil::is_supported("GL_ARB_vertex_array_object") ||
           OpenglUtil::has_extension("GL_EXT_vertex_array_object");
}

namespace {

// Binds `buffer` to GL_ARRAY_BUFFER, keeping it when it already holds `size` bytes (true: the driver
// allocates no new storage, which for a software renderer means no fresh pages to fault in and clear),
// else in place of it a new buffer of `size` bytes filled from `data`, which may be null (false).
bool bind_array_storage(unsigned int &buffer, const void *data, std::size_t size, bool dynamic) {
    if (buffer != 0) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        GLint64 current = -1;
        glGetBufferParameteri64v(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &current);
        // The kept buffer still has its old contents and usage hint: `data` and `dynamic` take
        // effect here only for new storage, so the caller must write the bytes itself.
        if (current == static_cast<GLint64>(size))
            return true;
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        // Deleted directly rather than through delete_buffer, which would bind vertex array 0;
        // finish_array_buffer needs the object's own array still bound to record the attribute.
        glDeleteBuffers(1, &buffer);
        buffer = 0;
    }
    glGenBuffers(1, &buffer);
    if (buffer == 0)
        LOG(ERROR) << "Failed creating array buffer";
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), data, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    return false;
}

} // namespace

bool VertexArrayObject::finish_array_buffer(unsigned int &buffer, unsigned int index, std::size_t components,
                                            std::size_t size) {
    // A zero name, a refused allocation, an attribute index past the limit or a component count
    // outside 1 to 4 all end in the same failure, which also discards storage already uploaded.
    const bool made = buffer != 0 && bound_buffer_holds(GL_ARRAY_BUFFER, size) &&
                      below_limit(index, GL_MAX_VERTEX_ATTRIBS) && components >= 1 && components <= 4;
    if (made) {
        glEnableVertexAttribArray(index);
        // Records the buffer currently bound to GL_ARRAY_BUFFER in the bound vertex array, so both
        // must be bound here, and unbinding them afterwards loses nothing. Stride 0 means tightly
        // packed: 3 components advance 12 bytes per vertex.
        glVertexAttribPointer(index, static_cast<GLint>(components), GL_FLOAT, GL_FALSE, 0, nullptr);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        delete_buffer(buffer);
        LOG(ERROR) << "Failed creating array buffer";
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    return made;
}

bool VertexArrayObject::create_array_buffer(unsigned int &buffer, unsigned int index, const void *data,
                                            std::size_t size, std::size_t components, bool dynamic) {
    bind();
    // New storage was already filled by glBufferData, so only a kept buffer needs this write.
    // Refilling 1200 bytes with 1200 comes here; 2400 bytes gets a new buffer. Null data leaves a
    // kept buffer's contents unchanged.
    if (bind_array_storage(buffer, data, size, dynamic) && data != nullptr && size > 0)
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(size), data);
    return finish_array_buffer(buffer, index, components, size);
}

// `fill` must write all `size` bytes, because mapping discards the old contents, and must not read
// from the pointer, which is mapped for writing only. It may be called twice, so it has to produce
// the same bytes each time.
bool VertexArrayObject::fill_array_buffer(unsigned int &buffer, unsigned int index, std::size_t size,
                                          std::size_t components, bool dynamic,
                                          const std::function<void(void *)> &fill) {
    bind();
    bind_array_storage(buffer, nullptr, size, dynamic);
    // GL rejects a mapping of zero length, and a refused allocation leaves nothing to map;
    // finish_array_buffer then decides the result.
    if (size > 0 && bound_buffer_holds(GL_ARRAY_BUFFER, size)) {
        void *target = glMapBufferRange(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(size),
                                        GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
        if (target != nullptr)
            fill(target);
        // A mapping refused, or lost before the unmap (GL_FALSE), is filled again through a copy.
        if (target == nullptr || glUnmapBuffer(GL_ARRAY_BUFFER) == GL_FALSE) {
            // Ordinary memory cannot be lost the way a mapping can, so this second attempt needs
            // no check of its own.
            std::vector<unsigned char> bytes(size);
            fill(bytes.data());
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(size), bytes.data());
        }
    }
    return finish_array_buffer(buffer, index, components, size);
}

bool VertexArrayObject::create_element_buffer(unsigned int &buffer, const void *data, std::size_t size, bool dynamic) {
    // Must come before bind(), since deleting a buffer leaves vertex array 0 bound.
    delete_buffer(buffer);
    bind();
    glGenBuffers(1, &buffer);
    if (buffer == 0)
        LOG(ERROR) << "Failed creating element array buffer";
    // The element binding is part of the vertex array's state, so binding the object's own array
    // first keeps this from altering another one.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(size), data,
                 dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    const bool made = buffer != 0 && bound_buffer_holds(GL_ELEMENT_ARRAY_BUFFER, size);
    if (!made) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        delete_buffer(buffer);
        LOG(ERROR) << "Failed creating element array buffer";
    }
    // Unbound while this array is bound, so the array keeps no element buffer.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    return made;
}

bool VertexArrayObject::create_storage_buffer(unsigned int &buffer, unsigned int index, const void *data,
                                              std::size_t size) {
    if (!OpenglUtil::is_supported("GL_ARB_shader_storage_buffer_object")) {
        LOG(ERROR) << "Shader storage buffer object not supported on this platform";
        return false;
    }
    delete_buffer(buffer);
    bind();
    glGenBuffers(1, &buffer);
    if (buffer == 0)
        LOG(ERROR) << "Failed creating shader storage buffer";
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(size), data, GL_DYNAMIC_DRAW);
    const bool made = buffer != 0 && bound_buffer_holds(GL_SHADER_STORAGE_BUFFER, size) &&
                      below_limit(index, GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS);
    if (made) {
        // Sets both the indexed binding point and the general target. The unbind below clears only
        // the general one, so shaders still reach the buffer through `index`.
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, index, buffer);
    } else {
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
        delete_buffer(buffer);
        LOG(ERROR) << "Failed creating shader storage buffer";
    }
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    glBindVertexArray(0);
    return made;
}

bool VertexArrayObject::update_storage_buffer(unsigned int &buffer, std::int64_t offset, std::int64_t size,
                                              const void *data) {
    bind();
    bool written = false;
    // glIsBuffer also rejects a name that was generated but never bound, as it has no buffer
    // object yet.
    if (buffer != 0 && glIsBuffer(buffer) == GL_TRUE) {
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
        GLint64 capacity = 0;
        GLint mapped = GL_FALSE;
        glGetBufferParameteri64v(GL_SHADER_STORAGE_BUFFER, GL_BUFFER_SIZE, &capacity);
        glGetBufferParameteriv(GL_SHADER_STORAGE_BUFFER, GL_BUFFER_MAPPED, &mapped);
        // Subtracting instead of adding offset and size avoids overflow, and the test before it
        // keeps the difference from being negative. With capacity 100 and offset 60, size 40
        // passes and 41 fails. A size of 0 within range returns true without writing.
        written = offset >= 0 && size >= 0 && offset <= capacity && size <= capacity - offset &&
                  (data != nullptr || size == 0) && mapped == GL_FALSE;
        if (written && size > 0)
            glBufferSubData(GL_SHADER_STORAGE_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size),
                            data);
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    }
    glBindVertexArray(0);
    return written;
}

// The mapping belongs to the buffer, not to the target, so it outlives the unbind; unmap_buffer
// binds the buffer again to end it.
void *VertexArrayObject::map_buffer(unsigned int target, unsigned int buffer, unsigned int access) {
    glBindBuffer(target, buffer);
    void *pointer = glMapBuffer(target, access);
    glBindBuffer(target, 0);
    return pointer;
}

void VertexArrayObject::unmap_buffer(unsigned int target, unsigned int buffer) {
    glBindBuffer(target, buffer);
    glUnmapBuffer(target);
    glBindBuffer(target, 0);
}

// The range is not checked here: it must lie within the buffer, and `data` must have room for
// `size` bytes.
void VertexArrayObject::get_buffer_data(unsigned int target, unsigned int buffer, std::int64_t offset,
                                        std::int64_t size, void *data) {
    glBindBuffer(target, buffer);
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    glGetBufferSubData(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), data);
    glBindBuffer(target, 0);
}

void VertexArrayObject::release_buffer(unsigned int &buffer) {
    delete_buffer(buffer);
}

} // namespace tq
