// The state printers of tq::OpenglUtil.
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "gl_test_environment.h"

#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/opengl_util.h>
#include <tavmar/renderer/shader_manager.h>

namespace {

using tq::OpenglUtil;

// Captures the printers' output while it lives.
class Printed {
public:
    // Output goes to out_ from here until the destructor passes null, so the printers never hold a
    // pointer to a dead stream. Two of these must not overlap: the end of the inner one would also
    // unhook the outer one.
    Printed() { OpenglUtil::set_output(&out_); }
    ~Printed() { OpenglUtil::set_output(nullptr); }
    // Returns everything printed so far. The stream is not emptied, so a later call would include
    // the earlier output again.
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
};

// Both plain uniforms feed an output, since a linker may drop an unused one and the tests need
// them active. The block pairs a mat3 with a dvec2 to give std140 offsets that can be worked out
// by hand.
const char *const vertex_code = "#version 430 core\nin vec3 vtx_position;\nuniform mat4 MVP;\nuniform vec3 tint;\n"
                                "layout(std140) uniform Transforms { mat3 rotation; dvec2 range; };\n"
                                "out vec3 v;\nvoid main() { v = rotation * tint * float(range.x); "
                                "gl_Position = MVP * vec4(vtx_position, 1.0); }\n";
// One vertex is emitted but max_vertices is 2. The program reports the declared limit, which is
// why ProgramInfo expects 2.
const char *const geometry_code = "#version 430 core\nlayout(points) in;\nlayout(points, max_vertices = 2) out;\n"
                                  "in vec3 v[];\nout vec3 g;\nvoid main() { g = v[0]; gl_Position = "
                                  "gl_in[0].gl_Position; EmitVertex(); }\n";
// Reads g from the geometry stage and not v, so tint stays in use along the whole chain v, g, c.
const char *const fragment_code = "#version 430 core\nin vec3 g;\nout vec4 c;\nvoid main() { c = vec4(g, 1.0); }\n";

// The raw pointer goes into a unique_ptr at once, so the program is deleted even when an ASSERT
// leaves the test early. The geometry code is the third argument, after the fragment code.
std::unique_ptr<tq::ShaderProgram> program_with_geometry() {
    return std::unique_ptr<tq::ShaderProgram>(
        tq::ShaderManager::create_program_from_codes(vertex_code, fragment_code, geometry_code, {}, {}));
}

TEST(OpenglUtilInfo, ProgramInfo) {
    auto program = program_with_geometry();
    ASSERT_NE(program, nullptr);
    Printed printed;
    // This call has to come first: its message is compared with the first 30 characters of the
    // output, which is the length of that line with both newlines.
    OpenglUtil::get_program_info(987654);
    OpenglUtil::get_program_info(program->get_program());
    const std::string text = printed.text();
    EXPECT_EQ(text.substr(0, 30), "\nName 987654 is not a program\n");
    EXPECT_NE(text.find("\t\tGL_GEOMETRY_SHADER: "), std::string::npos) << text;
    EXPECT_NE(text.find("\tLink Status: 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tGeometry Vertices Out: 2\n\tGeometry Input Type: GL_POINTS\n"), std::string::npos) << text;
    // No tessellation stage is attached, so nothing about one may be printed.
    EXPECT_EQ(text.find("Tess"), std::string::npos) << text;
}

TEST(OpenglUtilInfo, UniformsAndBlocks) {
    auto program = program_with_geometry();
    ASSERT_NE(program, nullptr);
    const float tint[3] = {1.0f, 2.0f, 3.0f};
    program->set_uniform("tint", static_cast<const void *>(tint));
    // A diagonal matrix reads the same by rows and by columns, so the expected text does not
    // depend on the order in which the values are printed.
    const float mvp[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4};
    program->set_uniform("MVP", static_cast<const void *>(mvp));
    Printed printed;
    OpenglUtil::get_uniforms_info(program->get_program());
    OpenglUtil::get_uniform_info(program->get_program(), "MVP");
    OpenglUtil::get_uniform_info(program->get_program(), "nothing");
    // Has to stay the last printer called, because the line count at the end of the test runs to
    // the end of the text.
    OpenglUtil::get_uniform_in_block_info(program->get_program(), "Transforms", "rotation");
    const std::string text = printed.text();
    EXPECT_NE(text.find("\ttint\n\t\tGL_FLOAT_VEC3\n\t\tlocation: "), std::string::npos) << text;
    // Three floats of 4 bytes each.
    EXPECT_NE(text.find("\t\tsize: 12\n"), std::string::npos) << text;
    // Under std140 each of the three columns is padded to 16 bytes, so the matrix takes 48 bytes
    // and not the 36 of its nine floats.
    EXPECT_NE(text.find("\t\trotation\n\t\t\tGL_FLOAT_MAT3\n\t\t\toffset: 0\n\t\t\tsize: 48\n\t\t\tmat stride: 16\n"),
              std::string::npos)
        << text;
    // The dvec2 needs an offset that is a multiple of 16. The matrix ends at 48, which is one
    // already, and two doubles take 16 bytes.
    EXPECT_NE(text.find("\t\trange\n\t\t\tGL_DOUBLE_VEC2\n\t\t\toffset: 48\n\t\t\tsize: 16\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Values for uniform MVP in program"), std::string::npos) << text;
    EXPECT_NE(text.find("1.000000 0.000000 0.000000 0.000000\n0.000000 2.000000 0.000000 0.000000\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("nothing is not an active uniform in program "), std::string::npos) << text;
    EXPECT_NE(text.find("Index of Uniform: "), std::string::npos) << text;
    const std::size_t matrix = text.find("Index of Uniform: ");
    // A mat3 in a std140 block shows its padding: three lines of four values.
    std::size_t lines = 0;
    // The first newline found ends the index line itself, so three matrix lines give a count of 1
    // + 3 = 4.
    for (std::size_t pos = text.find('\n', matrix); pos != std::string::npos; pos = text.find('\n', pos + 1))
        ++lines;
    EXPECT_EQ(lines, 4u) << text.substr(matrix);
}

TEST(OpenglUtilInfo, BuffersAndVertexArrays) {
    GLuint buffers[2] = {0, 0}, vao = 0;
    glGenBuffers(2, buffers);
    glGenVertexArrays(1, &vao);
    // The buffers get different sizes and usages, 24 static and 64 dynamic, so the printed text
    // shows which one was queried. buffers[0] is bound last and must still be bound after
    // buffers[1] is queried.
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, 24, nullptr, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_DYNAMIC_DRAW);
    glBindVertexArray(vao);
    glEnableVertexAttribArray(2);
    // The vertex array records the buffer bound to GL_ARRAY_BUFFER at this call, here buffers[0].
    // That is where the expected name and the size of 64 come from.
    glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    // Unbound before printing, so that the check for 0 below shows get_vao_info puts the previous
    // binding back.
    glBindVertexArray(0);

    Printed printed;
    OpenglUtil::get_buffer_info(GL_ARRAY_BUFFER, static_cast<int>(buffers[1]));
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), buffers[0]) << "the previous binding is restored";
    OpenglUtil::get_current_buffer_info();
    OpenglUtil::get_vao_info(vao);
    OpenglUtil::get_vao_info(4242);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    const std::string text = printed.text();
    EXPECT_NE(text.find("target: GL_ARRAY_BUFFER\n\tAccess: GL_READ_WRITE\n\tMapped: 0\n\tSize: 24\n"
                        "\tUsage: GL_STATIC_DRAW\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\t\tBuffer Type: GL_ARRAY_BUFFER\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tAttrib index: 2\n\t\tBuffer bound: " + std::to_string(buffers[0]) +
                        "\n\t\tSize: 64\n\t\tComponents: 3\n\t\tData Type: GL_FLOAT\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("name: 4242 is not a VAO"), std::string::npos) << text;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(2, buffers);
}

TEST(OpenglUtilInfo, LongTextsAreNotCutOrOverrun) {
    Printed printed;
    const std::string long_name(600, 'u');
    // The temporary program lives until the end of this full expression, so its name is still
    // valid during the call. The 600-character name must come back whole in the message.
    OpenglUtil::get_uniform_in_block_info(program_with_geometry()->get_program(), "NoBlock", long_name);
    EXPECT_NE(printed.text().find(long_name + " is not a valid uniform name in block NoBlock"), std::string::npos);
}

} // namespace
