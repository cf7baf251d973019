// Vertex arrays and their buffers.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../common/log_records.h"
#include "gl_test_environment.h"

#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/vertex_array_object.h>

namespace {

using tq::VertexArrayObject;

TEST(VertexArrayObject, ArrayBufferFeedsItsAttribute) {
    VertexArrayObject vao;
    // The name stays 0 until the array is needed, so an object can be constructed without
    // generating a GL name.
    EXPECT_EQ(vao.id(), 0u) << "generated on first bind";
    const std::vector<float> points = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    unsigned int buffer = 0;
    // The 9 floats are 36 bytes, read as 3 components per vertex for attribute 2. The handle
    // starts at 0 and receives the new buffer's name.
    ASSERT_TRUE(vao.create_array_buffer(buffer, 2, points.data(), points.size() * sizeof(float), 3, false));
    EXPECT_NE(buffer, 0u);
    // Starting at -1 tells a query that wrote nothing apart from a real answer of 0. Both bindings
    // must be back at 0, so that later GL calls don't change this array or buffer by accident.
    GLint bound = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);

    vao.bind();
    // Attribute state is stored in the vertex array object, so it has to be queried while the
    // array is bound. The values are copied out and the array released before the checks.
    GLint enabled = 0, components = 0, attribute_buffer = 0;
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_SIZE, &components);
    glGetVertexAttribiv(2, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &attribute_buffer);
    vao.release();
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(components, 3);
    EXPECT_EQ(static_cast<unsigned int>(attribute_buffer), buffer);

    std::vector<float> read(points.size());
    VertexArrayObject::get_buffer_data(GL_ARRAY_BUFFER, buffer, 0,
                                       static_cast<std::int64_t>(read.size() * sizeof(float)), read.data());
    EXPECT_EQ(read, points);
    VertexArrayObject::release_buffer(buffer);
    // Releasing takes the handle by reference and sets it to 0. The second release then runs on
    // that zeroed handle, so calling it twice is part of the tested use.
    EXPECT_EQ(buffer, 0u);
    VertexArrayObject::release_buffer(buffer);
}

// An error left pending by unrelated earlier calls is not this call's failure, and stays pending for the
// caller that raised it.
TEST(VertexArrayObject, PendingErrorsNeitherFailNorAreClearedByCreateAndUpdate) {
    VertexArrayObject vao;
    const float values[4] = {1, 2, 3, 4};
    const unsigned int indices[3] = {0, 1, 0};
    unsigned int buffer = 0, elements = 0, storage = 0;
    // The order of the entries matters, because the lambdas share the handles by reference. "array
    // again" and "filled array" run on the buffer the first entry made, and "storage update" needs
    // the one made by "storage".
    const std::vector<std::pair<const char *, std::function<bool()>>> calls = {
        {"array", [&] { return vao.create_array_buffer(buffer, 0, values, sizeof(values), 2, true); }},
        {"array again", [&] { return vao.create_array_buffer(buffer, 0, values, sizeof(values), 2, true); }},
        {"filled array",
         [&] {
             // Here the data comes from a callback that writes 16 bytes straight to the pointer it
             // is given, instead of from a source array.
             return vao.fill_array_buffer(buffer, 1, sizeof(values), 2, false,
                                          [&](void *target) { std::memcpy(target, values, sizeof(values)); });
         }},
        {"elements", [&] { return vao.create_element_buffer(elements, indices, sizeof(indices), false); }},
        {"storage", [&] { return vao.create_storage_buffer(storage, 3, values, sizeof(values)); }},
        {"storage update", [&] { return vao.update_storage_buffer(storage, 4, 8, values); }},
    };
    for (const auto &[name, call] : calls) {
        // The value names no GL capability, so glEnable raises GL_INVALID_ENUM and leaves it
        // pending for the call under test.
        glEnable(0x1234);
        EXPECT_TRUE(call()) << name;
        // Reading an error also clears it. The first read must find the error raised above, and
        // the second must find nothing added by the call.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM)) << name;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << name;
    }
    EXPECT_NE(buffer, 0u);
    EXPECT_NE(elements, 0u);
    float read[4] = {0, 0, 0, 0};
    VertexArrayObject::get_buffer_data(GL_SHADER_STORAGE_BUFFER, storage, 0, sizeof(read), read);
    // The update copied 8 bytes from the start of values to offset 4, turning {1, 2, 3, 4} into
    // {1, 1, 2, 4}. Without it these two elements would still be 2 and 3.
    EXPECT_EQ(read[1], 1.0f);
    EXPECT_EQ(read[2], 2.0f);
    VertexArrayObject::release_buffer(buffer);
    VertexArrayObject::release_buffer(elements);
    VertexArrayObject::release_buffer(storage);
}

// Calls GL would refuse are refused before they reach GL: false, logged, and no GL error raised.
TEST(VertexArrayObject, RefusedCallsRaiseNoGlError) {
    VertexArrayObject vao;
    const float values[4] = {1, 2, 3, 4};
    unsigned int storage = 0;
    // This 16-byte buffer is the target of the refused updates below: offset 8 plus 16 bytes would
    // end at 24.
    ASSERT_TRUE(vao.create_storage_buffer(storage, 0, values, sizeof(values)));
    unsigned int unknown = 987654;
    unsigned int array = 0;
    tav_test::LogRecords log;
    const std::vector<std::pair<const char *, std::function<bool()>>> calls = {
        {"attribute past the limit", [&] { return vao.create_array_buffer(array, 4096, values, 16, 2, false); }},
        {"five components", [&] { return vao.create_array_buffer(array, 0, values, 16, 5, false); }},
        {"update past the end", [&] { return vao.update_storage_buffer(storage, 8, 16, values); }},
        {"negative offset", [&] { return vao.update_storage_buffer(storage, -4, 4, values); }},
        {"update of no buffer", [&] { return vao.update_storage_buffer(unknown, 0, 4, values); }},
    };
    for (const auto &[name, call] : calls) {
        EXPECT_FALSE(call()) << name;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << name;
    }
    // A refused creation must leave the caller's handle untouched, so there is nothing to release
    // for it.
    EXPECT_EQ(array, 0u);
    // The two entries come from the two refused array buffers. The three refused updates add
    // nothing to this list.
    EXPECT_EQ(log.errors(), std::vector<std::string>(2, "Failed creating array buffer"));
    VertexArrayObject::release_buffer(storage);
}

// GL keeps the element buffer binding inside the bound vertex array. Since creation leaves it at 0
// there, code drawing with these indices has to bind the buffer itself.
TEST(VertexArrayObject, ElementBufferIsNotRecordedInTheArray) {
    VertexArrayObject vao;
    unsigned int elements = 0;
    const unsigned int indices[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_TRUE(vao.create_element_buffer(elements, indices, sizeof(indices), false));
    vao.bind();
    GLint bound = -1;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    vao.release();
    EXPECT_EQ(bound, 0);
    // A zero-byte upload with no data still makes a buffer.
    unsigned int empty = 0;
    EXPECT_TRUE(vao.create_array_buffer(empty, 0, nullptr, 0, 3, false));
    EXPECT_NE(empty, 0u);
    VertexArrayObject::release_buffer(empty);
    VertexArrayObject::release_buffer(elements);
}

TEST(VertexArrayObject, StorageBuffersUpdateMapAndRead) {
    VertexArrayObject vao;
    std::vector<int> values = {1, 2, 3, 4};
    unsigned int buffer = 0;
    ASSERT_TRUE(vao.create_storage_buffer(buffer, 3, values.data(), values.size() * sizeof(int)));
    GLint bound = 0;
    // Storage buffers are bound to numbered binding points, so the indexed query asks for point 3,
    // the one passed at creation.
    glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, 3, &bound);
    EXPECT_EQ(static_cast<unsigned int>(bound), buffer);
    const int replacement[2] = {20, 30};
    // Offset and size are in bytes: 4 skips one int and 8 covers two, so elements 1 and 2 are
    // replaced and their neighbours stay.
    EXPECT_TRUE(vao.update_storage_buffer(buffer, 4, 8, replacement));
    std::vector<int> read(4);
    VertexArrayObject::get_buffer_data(GL_SHADER_STORAGE_BUFFER, buffer, 0, 16, read.data());
    EXPECT_EQ(read, (std::vector<int>{1, 20, 30, 4}));
    auto *mapped = static_cast<int *>(VertexArrayObject::map_buffer(GL_SHADER_STORAGE_BUFFER, buffer, GL_READ_WRITE));
    ASSERT_NE(mapped, nullptr);
    mapped[3] = 40;
    // The write through the pointer must be finished by unmapping before the buffer is read back,
    // since GL refuses to read an ordinarily mapped buffer. The pointer is invalid afterwards.
    VertexArrayObject::unmap_buffer(GL_SHADER_STORAGE_BUFFER, buffer);
    // Byte 12 is the start of element 3. The 4 bytes land in read[0], not read[3].
    VertexArrayObject::get_buffer_data(GL_SHADER_STORAGE_BUFFER, buffer, 12, 4, read.data());
    EXPECT_EQ(read[0], 40);
    VertexArrayObject::release_buffer(buffer);
}

} // namespace
