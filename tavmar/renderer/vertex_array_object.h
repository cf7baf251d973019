#ifndef TAVMAR_RENDERER_VERTEX_ARRAY_OBJECT_H
#define TAVMAR_RENDERER_VERTEX_ARRAY_OBJECT_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include <tavmar/renderer/export.h>

namespace tq {

// One OpenGL vertex array, and the functions that create, fill, map, read and delete the buffers that
// feed it. The caller keeps each buffer's GL name in a variable of its own and passes it by reference;
// 0 means no buffer, and a failed create or a release leaves it 0. Array buffers feed one attribute
// each with tightly packed floats. The element buffer is not recorded in the vertex array: the drawing
// code binds it itself. Create, update and release return with vertex array 0 bound and the buffer
// target unbound. GL thread only, with the context current.
class TAV_RENDERER_EXPORT VertexArrayObject {
public:
    VertexArrayObject();
    ~VertexArrayObject();

    // Generates the vertex array on first use.
    void bind();
    // Binds vertex array 0, whatever array is bound.
    void release() const;
    unsigned int id() const { return id_; }

    static bool is_supported();

    // Size in bytes; `components` floats per vertex for attribute `index`. An earlier buffer of `buffer` of
    // the same size is refilled in place, one of another size is deleted first. Create and update read no GL
    // error: errors pending from unrelated earlier calls neither fail the call nor are cleared by it.
    bool create_array_buffer(unsigned int &buffer, unsigned int index, const void *data, std::size_t size,
                             std::size_t components, bool dynamic);
    // As create_array_buffer, but `fill` writes the `size` bytes straight into the mapped buffer (through a
    // copy when GL refuses the mapping), so no array of the whole content is needed.
    bool fill_array_buffer(unsigned int &buffer, unsigned int index, std::size_t size, std::size_t components,
                           bool dynamic, const std::function<void(void *)> &fill);
    // 32-bit unsigned indices.
    bool create_element_buffer(unsigned int &buffer, const void *data, std::size_t size, bool dynamic);
    // A shader storage buffer attached to binding `index`; dynamic usage.
    bool create_storage_buffer(unsigned int &buffer, unsigned int index, const void *data, std::size_t size);
    // False, with nothing written, for a zero or unknown name, a range outside the buffer or a mapped buffer.
    bool update_storage_buffer(unsigned int &buffer, std::int64_t offset, std::int64_t size, const void *data);

    // Null when GL refuses; the mapping stays until unmap_buffer.
    static void *map_buffer(unsigned int target, unsigned int buffer, unsigned int access);
    static void unmap_buffer(unsigned int target, unsigned int buffer);
    // Copies `size` bytes from `offset` after a shader-storage barrier.
    static void get_buffer_data(unsigned int target, unsigned int buffer, std::int64_t offset, std::int64_t size,
                                void *data);
    // Deletes a non-zero buffer and zeroes the name; a zero name is left alone.
    static void release_buffer(unsigned int &buffer);

    VertexArrayObject(const VertexArrayObject &) = delete;
    VertexArrayObject &operator=(const VertexArrayObject &) = delete;

private:
    // Points attribute `index` at the bound buffer; unbinds the buffer and the vertex array.
    static bool finish_array_buffer(unsigned int &buffer, unsigned int index, std::size_t components, std::size_t size);

    unsigned int id_ = 0;
};

} // namespace tq

#endif
