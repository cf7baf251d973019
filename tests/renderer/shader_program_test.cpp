// Compiling, linking, uniforms, uniform blocks, texture binding and program binaries of tq::ShaderProgram.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/log_records.h"
#include "gl_test_environment.h"
#include "gl_test_support.h"

#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/shader_program.h>

namespace {

using tq::ShaderProgram;

// Checks ShaderProgram against a live GL context. Most tests get a ready program from
// linked_program, which builds it from the two sources below, and then compare what the class
// reports with what GL answers to a direct query. Failure paths are judged by return value, by the
// state left in the object and by the exact log text, so a LogRecords object is created before the
// calls whose messages count. The uniform block table is reached through a static call and
// outlives a single program, which the block tests rely on.
const char *const vertex_code = R"(#version 430 core
in vec3 vtx_position;
in vec3 vtx_color;
out vec3 v_color;
uniform mat4 MVP;
void main() { v_color = vtx_color; gl_Position = MVP * vec4(vtx_position, 1.0); }
)";

// Each default-block uniform feeds frag_color, because a linker may drop an unused one and lookups
// by name would then fail. The block's specular is not read, but std140 keeps all members of a
// block active and at fixed offsets.
const char *const fragment_code = R"(#version 430 core
in vec3 v_color;
out vec4 frag_color;
uniform float samples[3];
uniform int flag;
uniform sampler2D colormap;
layout(std140) uniform Material { vec4 ambient; vec4 specular; float shininess; };
void main() {
    float s = samples[0] + samples[1] + samples[2];
    frag_color = vec4(v_color * s, 1.0) + ambient * shininess + texture(colormap, vec2(0.5)) * float(flag);
}
)";

// A fragment stage that reads an input no vertex stage writes: compiles, does not link.
const char *const unmatched_fragment_code = R"(#version 430 core
in vec3 not_written;
out vec4 frag_color;
void main() { frag_color = vec4(not_written, 1.0); }
)";

// Uses EXPECT instead of ASSERT because gtest's fatal assertions need a function returning void.
// After a failure the caller therefore still gets a non-null program, only an unusable one.
std::unique_ptr<ShaderProgram> linked_program(const std::string &name) {
    auto program = std::make_unique<ShaderProgram>(name);
    EXPECT_TRUE(program->load_shader_from_code(ShaderProgram::VERTEX, vertex_code));
    EXPECT_TRUE(program->load_shader_from_code(ShaderProgram::FRAGMENT, fragment_code));
    // GL applies attribute locations and output bindings at link time, so both kinds of names must
    // be given before link_program.
    program->set_attrib_names({{ShaderProgram::POSITION, "vtx_position"}, {ShaderProgram::COLOR, "vtx_color"}});
    program->set_program_output(0, "frag_color");
    EXPECT_TRUE(program->link_program());
    return program;
}

TEST(ShaderProgram, LinksWithBoundAttributesAndOutputs) {
    auto program = linked_program("tiny");
    EXPECT_NE(program->get_program(), 0u);
    EXPECT_TRUE(program->is_program_linked());
    // These numbers hold only because linked_program asked for them; without that the linker may
    // choose other locations.
    EXPECT_EQ(program->get_attribute_location("vtx_position"), 0);
    EXPECT_EQ(program->get_attribute_location("vtx_color"), 1);
    EXPECT_EQ(program->program_output("frag_color"), 0);
    EXPECT_EQ(program->program_output("missing"), -1);
    EXPECT_TRUE(program->is_attribute_used("vtx_color"));
    EXPECT_FALSE(program->is_attribute_used("vtx_normal"));
    // Starts non-empty so that the check for an empty log proves the call overwrote the string.
    std::string log = "x";
    EXPECT_TRUE(program->program_info_log(log));
    EXPECT_TRUE(log.empty());
    program->bind();
    EXPECT_TRUE(program->is_bound());
    program->release();
    EXPECT_FALSE(program->is_bound());
    // GL keeps an error flag until it is read, so one check at the end covers the calls above it.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ShaderProgram, CompileErrorNamesStageAndProgram) {
    tav_test::LogRecords log;
    ShaderProgram program("broken");
    EXPECT_FALSE(program.load_shader_from_code(ShaderProgram::FRAGMENT, "#version 430 core\nvoid main() { x = 1; }\n"));
    EXPECT_EQ(program.get_program(), 0u) << "a first stage that fails leaves no GL program";
    // Has to be an ASSERT: the next line indexes the first record.
    ASSERT_EQ(log.errors().size(), 1u);
    const std::string message = log.errors()[0];
    EXPECT_NE(message.find("x"), std::string::npos) << message;
    EXPECT_NE(message.find(" - in Fragment Shader 'broken'"), std::string::npos) << message;
    // The failed stage does not spoil the object. The same instance accepts another stage, and the
    // GL program comes into being only now.
    EXPECT_TRUE(program.load_shader_from_code(ShaderProgram::VERTEX, vertex_code));
    EXPECT_NE(program.get_program(), 0u) << "a later stage that compiles makes the program";
}

TEST(ShaderProgram, UnnamedProgramMessagesHaveNoSuffix) {
    tav_test::LogRecords log;
    ShaderProgram program("");
    // Empty source has its own message and never shows the " - in ... Shader" form that a compile
    // error ends with.
    EXPECT_FALSE(program.load_shader_from_code(ShaderProgram::GEOMETRY, ""));
    EXPECT_FALSE(program.load_shader_from_code(ShaderProgram::VERTEX, "#version 430 core\nbad\n"));
    EXPECT_FALSE(program.is_program_valid());
    const std::vector<std::string> errors = log.errors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "Empty code for Geometry Shader");
    // Only the tail is compared, since the text before it is the driver's own compile log. With an
    // empty name nothing follows the last blank.
    EXPECT_EQ(errors[1].substr(errors[1].size() - std::string(" - in Vertex Shader ").size()), " - in Vertex Shader ");
    EXPECT_EQ(errors[2], "Program does not exist. ");
}

TEST(ShaderProgram, LinkErrorClearsTheProgram) {
    tav_test::LogRecords log;
    ShaderProgram program("unmatched");
    ASSERT_TRUE(program.load_shader_from_code(ShaderProgram::VERTEX, vertex_code));
    ASSERT_TRUE(program.load_shader_from_code(ShaderProgram::FRAGMENT, unmatched_fragment_code));
    // Bound on purpose before the link fails. GL keeps a deleted program alive while it is
    // current, so the query for GL_CURRENT_PROGRAM below shows that the failed link also unbinds
    // it.
    program.bind();
    EXPECT_FALSE(program.link_program());
    EXPECT_EQ(program.get_program(), 0u);
    EXPECT_FALSE(program.is_program_linked());
    EXPECT_TRUE(program.uniforms().empty());
    // Starts at -1 so that a query that writes nothing cannot pass for "no program bound".
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    ASSERT_EQ(log.errors().size(), 1u);
    const std::string message = log.errors()[0];
    EXPECT_NE(message.find("not_written"), std::string::npos) << message;
    // 14 is the length of the suffix: four characters up to the opening quote, nine for the name
    // and one closing quote.
    EXPECT_EQ(message.substr(message.size() - 14), " - 'unmatched'") << message;
    EXPECT_FALSE(program.is_program_valid());
    // The two blanks are the message's own trailing blank followed by the suffix, which begins
    // with another.
    EXPECT_EQ(log.errors().back(), "Program does not exist.  - 'unmatched'");
}

TEST(ShaderProgram, UniformTableHoldsTypesAndArraySizes) {
    auto program = linked_program("table");
    const auto &uniforms = program->uniforms();
    // Here size counts array elements, not bytes: 3 for samples, but 1 for the whole 4x4 matrix.
    struct Case {
        const char *name;
        GLenum type;
        int size;
    };
    const Case cases[] = {
        {"MVP", GL_FLOAT_MAT4, 1}, {"samples[0]", GL_FLOAT, 3}, {"flag", GL_INT, 1}, {"colormap", GL_SAMPLER_2D, 1}};
    for (const Case &c : cases) {
        const auto it = uniforms.find(c.name);
        ASSERT_NE(it, uniforms.end()) << c.name;
        EXPECT_EQ(it->second.type, c.type) << c.name;
        EXPECT_EQ(it->second.size, c.size) << c.name;
        // Compared with GL's answer instead of a constant, because the linker assigns uniform
        // locations freely.
        EXPECT_EQ(it->second.location, glGetUniformLocation(program->get_program(), c.name)) << c.name;
    }
    EXPECT_EQ(uniforms.count("samples"), 0u) << "arrays are keyed by their first element";
    EXPECT_EQ(uniforms.count("ambient"), 0u) << "block members are not default-block uniforms";
    EXPECT_FALSE(program->is_uniform_used("ambient"));
    EXPECT_TRUE(program->is_uniform_used("flag"));
}

TEST(ShaderProgram, ArrayUniformSendsAllElements) {
    auto program = linked_program("array");
    const float values[3] = {0.25f, 0.5f, 0.75f};
    // The cast selects the raw pointer overload. No count is passed, so the program must take the
    // 3 from its uniform table; sending one element would leave samples[1] and samples[2] unset.
    program->set_uniform("samples[0]", static_cast<const void *>(values));
    const GLuint id = program->get_program();
    // glGetUniformfv returns a single array element per location, hence one lookup and one read
    // for each index.
    for (int i = 0; i < 3; ++i) {
        float read = -1.0f;
        glGetUniformfv(id, glGetUniformLocation(id, ("samples[" + std::to_string(i) + "]").c_str()), &read);
        EXPECT_FLOAT_EQ(read, values[i]) << i;
    }
    program->set_uniform("flag", 7);
    GLint flag = 0;
    glGetUniformiv(id, glGetUniformLocation(id, "flag"), &flag);
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ShaderProgram, MissingUniformWarnsThreeTimesWithCount) {
    auto program = linked_program("warn");
    // Created after linking, so only warnings from the loop are counted.
    tav_test::LogRecords log;
    // Five failing calls give three warnings, and the last two stay silent. The number in the text
    // runs on across both names, so the counter is not kept per uniform. GL knows samples[1], but
    // the table has only the key samples[0], so it counts as missing.
    for (int i = 0; i < 5; ++i)
        program->set_uniform(i % 2 == 0 ? "samples" : "samples[1]", 1.0f);
    const std::vector<std::string> warnings = log.warnings();
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "uniform 'samples' does not exist or is not active. 1 - 'warn'");
    EXPECT_EQ(warnings[1], "uniform 'samples[1]' does not exist or is not active. 2 - 'warn'");
    EXPECT_EQ(warnings[2], "uniform 'samples' does not exist or is not active. 3 - 'warn'");
}

TEST(ShaderProgram, BlockIsSharedByProgramsOfTheProcess) {
    auto first = linked_program("first");
    auto second = linked_program("second");
    const auto &blocks = ShaderProgram::blocks();
    ASSERT_EQ(blocks.count("Material"), 1u);
    const ShaderProgram::UniformBlock &material = blocks.at("Material");
    EXPECT_GT(material.binding_index, 0) << "binding point 0 never carries a block";
    // Two vec4 take 32 bytes and the float 4 more; std140 rounds the 36 up to the next multiple of
    // 16, which is 48.
    EXPECT_EQ(material.size, 48);
    EXPECT_EQ(material.uniforms.at("specular").offset, 16);
    // Block members record their size in bytes, so one float gives 4, unlike the element counts in
    // the uniform table.
    EXPECT_EQ(material.uniforms.at("shininess").size, 4);
    // The block index belongs to one program and is looked up in each. The binding point has to be
    // the same in both, or they would read different buffers.
    for (const ShaderProgram *p : {first.get(), second.get()}) {
        const GLuint index = glGetUniformBlockIndex(p->get_program(), "Material");
        GLint binding = -1;
        glGetActiveUniformBlockiv(p->get_program(), index, GL_UNIFORM_BLOCK_BINDING, &binding);
        EXPECT_EQ(binding, material.binding_index) << p->name();
    }
    const float shininess = 32.0f;
    // Written through one program and read back from the shared buffer. Offset 32 is where
    // shininess follows the two 16-byte vectors.
    second->set_block_uniform("Material", "shininess", &shininess);
    float stored = 0.0f;
    glBindBuffer(GL_UNIFORM_BUFFER, material.buffer);
    glGetBufferSubData(GL_UNIFORM_BUFFER, 32, 4, &stored);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    EXPECT_FLOAT_EQ(stored, shininess);

    tav_test::LogRecords log;
    // Three kinds of miss: an unknown member of a known block, an unknown block for one member,
    // and an unknown block set as a whole. Each text starts at 1, so these counts are separate,
    // while set_uniform runs one count across names.
    first->set_block_uniform("Material", "emission", &shininess);
    first->set_block_uniform("Light", "position", &shininess);
    first->set_block("Light", &shininess);
    const std::vector<std::string> warnings = log.warnings();
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "block/uniform Material/emission does not exist or is not active. 1 - 'first'");
    EXPECT_EQ(warnings[1], "block Light does not exist or is not active. 1 - 'first'");
    EXPECT_EQ(warnings[2], "block 'Light' does not exist or is not active. 1 - 'first'");
}

TEST(ShaderProgram, ReloadsReuseTheBlockBindingPoint) {
    // Each reload of the viewer handing out a fresh binding point would exhaust them in the end.
    int first_binding = -1;
    for (int reload = 0; reload < 4; ++reload) {
        auto program = linked_program("reloaded");
        // Looked up afresh in each round and copied as a number, so no reference into the block
        // table is held across the reload.
        const int binding = ShaderProgram::blocks().at("Material").binding_index;
        if (reload == 0)
            first_binding = binding;
        ASSERT_EQ(binding, first_binding) << "reload " << reload;
        program.reset();
        tq::ShaderManager::reload();
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ShaderProgram, ReleaseTextureWorksOnUnitZeroOnly) {
    auto program = linked_program("textures");
    GLuint textures[2] = {0, 0};
    glGenTextures(2, textures);
    // glGenTextures only reserves names. The first bind creates the texture object and fixes its
    // target, so both are bound once before use.
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glBindTexture(GL_TEXTURE_2D, 0);
    program->bind_texture("colormap", textures[1], 1, GL_TEXTURE_2D);
    GLint unit = -1;
    // A sampler uniform holds the number of the texture unit, not the texture name, so 1 is
    // expected here.
    glGetUniformiv(program->get_program(), glGetUniformLocation(program->get_program(), "colormap"), &unit);
    EXPECT_EQ(unit, 1);
    program->release_texture(GL_TEXTURE_2D);
    GLint active = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    // The binding query answers for the active unit only, so unit 1 has to be selected first.
    glActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), textures[1]) << "textures on other units stay bound";
    // Leaves unit 1 empty and unit 0 active again, as later users of the context may expect.
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glDeleteTextures(2, textures);
}

TEST(ShaderProgram, BinaryRoundTripRebuildsTheUniformTable) {
    tav_test::TempDir dir;
    auto program = linked_program("binary");
    // The target already holds other bytes, so a save that appended or refused to overwrite would
    // show up when the file is loaded.
    tav_test::write_text_file(dir / "program.bin", "an older cache");
    ASSERT_TRUE(program->save_binary(dir / "program.bin")) << "an existing file is replaced";
    EXPECT_FALSE(program->save_binary(dir / "no-such-folder/program.bin"));
    ShaderProgram loaded("loaded");
    ASSERT_TRUE(loaded.load_binary(dir / "program.bin"));
    EXPECT_TRUE(loaded.is_program_linked());
    EXPECT_EQ(loaded.uniforms().size(), program->uniforms().size());
    // The loaded object never saw shader source, so this works only if its uniform table was
    // rebuilt from the binary. The value is read back at the location stored there.
    loaded.set_uniform("flag", 3);
    GLint flag = 0;
    glGetUniformiv(loaded.get_program(), loaded.uniforms().at("flag").location, &flag);
    EXPECT_EQ(flag, 3);
}

TEST(ShaderProgram, BadBinaryFilesAreRefused) {
    tav_test::TempDir dir;
    tav_test::write_text_file(dir / "empty.bin", "");
    tav_test::write_text_file(dir / "short.bin", "abc");
    tav_test::write_text_file(dir / "huge.bin", "");
    // The explicit length 11 is four leading bytes plus the seven letters; the last escape ends at
    // g, which is not a hex digit.
    tav_test::write_text_file(dir / "foreign.bin", std::string("\x01\x02\x03\x04garbage", 11));
    auto program = linked_program("target");
    const GLuint before = program->get_program();

    tav_test::LogRecords log;
    EXPECT_FALSE(program->load_binary(dir / "missing.bin"));
    EXPECT_TRUE(log.contains(el::Level::Error, "Could not open file: " + (dir / "missing.bin")));
    // One missing file gives two errors: the failed open, then the empty result.
    EXPECT_TRUE(log.contains(el::Level::Error, "Empty program in file: " + (dir / "missing.bin")));
    EXPECT_FALSE(program->load_binary(dir / "empty.bin"));
    EXPECT_FALSE(program->load_binary(dir / "short.bin"));
    EXPECT_TRUE(log.contains(el::Level::Error, "short.bin"));
    EXPECT_EQ(program->get_program(), before) << "refused before the format is read: program untouched";
    // far beyond any driver's binary and beyond what a GLsizei counts: refused unread
    std::filesystem::resize_file(dir / "huge.bin", std::uintmax_t{3} << 30);
    EXPECT_FALSE(program->load_binary(dir / "huge.bin"));
    // 3 << 30 is 3221225472, above the 2147483647 that a signed 32-bit count can hold.
    EXPECT_TRUE(log.contains(el::Level::Error, "Program binary file too large (3221225472 bytes"));
    EXPECT_EQ(program->get_program(), before);

    // This file gets as far as GL, which rejects it. Unlike the refusals above, that costs the
    // object its old program and its uniform table.
    EXPECT_FALSE(program->load_binary(dir / "foreign.bin"));
    EXPECT_TRUE(log.contains(el::Level::Error, "Load program failed: "));
    EXPECT_EQ(program->get_program(), 0u);
    EXPECT_TRUE(program->uniforms().empty());

    ShaderProgram never_linked("never");
    EXPECT_FALSE(never_linked.save_binary(dir / "never.bin"));
    EXPECT_TRUE(log.contains(el::Level::Error, "Program not linked yet. - 'never'"));
    // The refusal comes before the file is created, so no empty file is left behind.
    EXPECT_FALSE(tq::file_system::is_file(dir / "never.bin"));
    // A rejected binary can leave a GL error pending, which would fail the next test that checks
    // glGetError.
    tav_test::drain_gl_errors();
}

} // namespace
