// The program cache: building by name, failure memory, link failures and reload.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/log_records.h"
#include "gl_test_environment.h"
#include "gl_test_support.h"

#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_manager.h>

namespace {

using tq::ShaderManager;
using tq::ShaderProgram;

// Takes the declaration of v_value from an included file, so it compiles only if the include is
// resolved. The path is relative to the including file: from shaders/good it leads to
// shaders/common/out.glsl.
const char *const vertex_code = "#version 430 core\nin vec3 vtx_position;\n#include ../common/out.glsl\n"
                                "void main() { v_value = 1.0; gl_Position = vec4(vtx_position, 1.0); }\n";
const char *const fragment_code = "#version 430 core\nin float v_value;\nout vec4 first;\nout vec4 second;\n"
                                  "out vec4 third;\nvoid main() { first = second = third = vec4(v_value); }\n";
// Passes the value on under a new name, g_value, so a fragment shader used with it has to read
// g_value instead of v_value.
const char *const geometry_code = "#version 430 core\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
                                  "in float v_value[];\nout float g_value;\n"
                                  "void main() { g_value = v_value[0]; gl_Position = gl_in[0].gl_Position; "
                                  "EmitVertex(); }\n";

// A resource folder of its own with a few programs; every test starts with an empty cache.
class ShaderManagerTest : public ::testing::Test {
protected:
    // The cache belongs to the class, not to an object, and would otherwise carry programs and
    // remembered failures over from an earlier test.
    void SetUp() override {
        ShaderManager::terminate();
        tav_test::write_text_file(dir_ / "shaders/common/out.glsl", "out float v_value;\n");
        write_program("good/plain", vertex_code, fragment_code);
        write_program("bad/compile", vertex_code, "#version 430 core\nvoid main() { nope; }\n");
        // Each stage compiles by itself; the fragment input "unmatched" is written by no vertex
        // output, so the error appears only at linking.
        write_program("bad/link", vertex_code,
                      "#version 430 core\nin vec3 unmatched;\nout vec4 c;\n"
                      "void main() { c = vec4(unmatched, 1.0); }\n");
        write_program("bad/no_fragment", vertex_code, nullptr);
        // Both basic stages exist but no .geom file does, so this program fails only when a
        // geometry stage is asked for.
        write_program("geom/missing", vertex_code, fragment_code);
    }
    void TearDown() override { ShaderManager::terminate(); }

    // A null fragment leaves the .frag file out, which is how the missing-file case is set up.
    void write_program(const std::string &name, const char *vertex, const char *fragment) {
        tav_test::write_text_file(dir_ / ("shaders/" + name + ".vert"), vertex);
        if (fragment)
            tav_test::write_text_file(dir_ / ("shaders/" + name + ".frag"), fragment);
    }

    // Fixes the attribute and the three output names, so that repeated calls differ only in the
    // program name and the geometry flag.
    ShaderProgram *request(const std::string &name, bool geometry = false) {
        return ShaderManager::create_program_from_files(name, {{ShaderProgram::POSITION, "vtx_position"}},
                                                        {"first", "second", "third"}, geometry);
    }

    // Must stay ahead of resources_, whose initialiser reads the path of this folder. Members are
    // destroyed in reverse order, so the folder also outlasts the resource setting that points to
    // it.
    tav_test::TempDir dir_;
    tav_test::ScopedResourceDir resources_{dir_.path()};
};

TEST_F(ShaderManagerTest, BuildsOnceAndCaches) {
    // Looking a program up never builds it: the files are already there, yet the answer is null
    // until the first request.
    EXPECT_EQ(ShaderManager::get_program("good/plain"), nullptr);
    ShaderProgram *program = request("good/plain");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->name(), "good/plain");
    EXPECT_EQ(ShaderManager::get_program("good/plain"), program);
    EXPECT_EQ(request("good/plain"), program);
    EXPECT_EQ(ShaderManager::all_programs(), std::vector<ShaderProgram *>{program});
    // Each output gets its place in the requested list as its number: "first" 0, "second" 1,
    // "third" 2.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(program->program_output(std::vector<std::string>{"first", "second", "third"}[k]), k);
    EXPECT_EQ(program->get_attribute_location("vtx_position"), 0);
    // After this the name is no longer known, and the pointer obtained above is not used again.
    ShaderManager::terminate();
    EXPECT_EQ(ShaderManager::get_program("good/plain"), nullptr);
}

TEST_F(ShaderManagerTest, MissingFilesAreReportedOnceAndRemembered) {
    tav_test::LogRecords log;
    // Neither stage exists for this name, but only the vertex file is reported, so the search ends
    // at the first missing file.
    EXPECT_EQ(request("absent/program"), nullptr);
    EXPECT_EQ(request("absent/program"), nullptr);
    EXPECT_EQ(request("bad/no_fragment"), nullptr);
    EXPECT_EQ(request("geom/missing", true), nullptr);
    const std::string folder = dir_.path() + "/shaders/";
    // Four requests give three messages, because the second one for "absent/program" is answered
    // from memory.
    const std::vector<std::string> expected = {
        "Vertex shader file '" + folder + "absent/program.vert does not exist. 1",
        "Fragment shader file '" + folder + "bad/no_fragment.frag does not exist. 1",
        "Geometry shader file '" + folder + "geom/missing.geom does not exist. 1",
    };
    EXPECT_EQ(log.errors(), expected) << "a remembered failure logs and reads nothing";
}

TEST_F(ShaderManagerTest, FailedCompileAndLinkAreNotRetriedUntilReload) {
    tav_test::LogRecords log;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(request("bad/compile"), nullptr);
        EXPECT_EQ(request("bad/link"), nullptr);
    }
    // Six requests were made, three for each name, but only the first of each compiles or links
    // anything.
    EXPECT_EQ(log.errors().size(), 2u) << "one compile error, one link error";
    EXPECT_TRUE(log.contains(el::Level::Error, " - in Fragment Shader 'bad/compile'"));
    EXPECT_TRUE(log.contains(el::Level::Error, " - 'bad/link'"));
    // Reload clears the remembered failure, so the next request tries again and logs the same link
    // error as a third entry.
    ShaderManager::reload();
    EXPECT_EQ(request("bad/link"), nullptr);
    EXPECT_EQ(log.errors().size(), 3u) << "reload forgets the failure";
}

TEST_F(ShaderManagerTest, ReloadPicksUpFixedFiles) {
    EXPECT_EQ(request("late/program"), nullptr);
    // The files now exist, but the failure was recorded under this name and the disk is not looked
    // at again before a reload.
    write_program("late/program", vertex_code, fragment_code);
    EXPECT_EQ(request("late/program"), nullptr) << "remembered until reload";
    ShaderManager::reload();
    EXPECT_NE(request("late/program"), nullptr);
}

TEST_F(ShaderManagerTest, GeometryStageIsLoadedWhenAsked) {
    tav_test::write_text_file(dir_ / "shaders/geom/missing.geom", geometry_code);
    // Replaces the fragment file written in SetUp, which reads v_value, with one that reads the
    // g_value put out by the geometry stage; otherwise the stages would not match.
    tav_test::write_text_file(dir_ / "shaders/geom/missing.frag",
                              "#version 430 core\nin float g_value;\nout vec4 first;\n"
                              "void main() { first = vec4(g_value); }\n");
    ShaderProgram *program = request("geom/missing", true);
    ASSERT_NE(program, nullptr);
    GLint shaders = 0;
    // Asks OpenGL itself for the number of attached shaders; three means that the geometry stage
    // is part of the program beside the vertex and fragment stages.
    glGetProgramiv(program->get_program(), GL_ATTACHED_SHADERS, &shaders);
    EXPECT_EQ(shaders, 3);
}

// Defines go after each stage's #version line; each set is its own cached program, with its own failure.
TEST_F(ShaderManagerTest, DefinesBuildSeparateVariants) {
    // The fragment stage refuses to compile without NEEDED, so the empty set of defines must fail.
    // EXTRA turns a constant of the vertex stage into a uniform, which makes the two working
    // variants distinguishable by their uniforms.
    write_program("var/switch",
                  "#version 430 core\nin vec3 vtx_position;\nout float v_value;\n"
                  "#ifdef EXTRA\nuniform float extra;\n#else\nconst float extra = 1.0;\n#endif\n"
                  "void main() { v_value = extra; gl_Position = vec4(vtx_position, 1.0); }\n",
                  "#version 430 core\n#ifndef NEEDED\n#error the variant needs NEEDED\n#endif\n"
                  "in float v_value;\nout vec4 first;\nvoid main() { first = vec4(v_value); }\n");
    const auto variant = [](const std::vector<std::string> &defines) {
        return ShaderManager::create_program_from_files("var/switch", {{ShaderProgram::POSITION, "vtx_position"}},
                                                        {"first"}, false, defines);
    };
    tav_test::LogRecords log;
    EXPECT_EQ(variant({}), nullptr);
    EXPECT_EQ(variant({}), nullptr);
    EXPECT_EQ(log.errors().size(), 1u) << "the failed variant is remembered";

    // The failure of the empty set must not block these requests, since each set of defines is
    // remembered under its own name.
    ShaderProgram *needed = variant({"NEEDED"});
    ShaderProgram *extra = variant({"NEEDED", "EXTRA"});
    ASSERT_NE(needed, nullptr);
    ASSERT_NE(extra, nullptr);
    EXPECT_NE(needed, extra);
    // The cache key is the program name, a question mark and the defines joined by commas in the
    // order given; without defines it is the bare name.
    EXPECT_EQ(ShaderManager::variant_name("var/switch", {"NEEDED", "EXTRA"}), "var/switch?NEEDED,EXTRA");
    EXPECT_EQ(ShaderManager::variant_name("var/switch", {}), "var/switch");
    EXPECT_EQ(extra->name(), "var/switch?NEEDED,EXTRA");
    EXPECT_EQ(ShaderManager::get_program("var/switch?NEEDED"), needed);
    // The bare name stands for the variant that failed, so no program is found under it although
    // two others were built from the same files.
    EXPECT_EQ(ShaderManager::get_program("var/switch"), nullptr);
    EXPECT_EQ(variant({"NEEDED", "EXTRA"}), extra);
    EXPECT_EQ(extra->uniforms().count("extra"), 1u);
    EXPECT_EQ(needed->uniforms().count("extra"), 0u);
    // Still the one error from the empty set: the later variants logged nothing.
    EXPECT_EQ(log.errors().size(), 1u);
}

TEST_F(ShaderManagerTest, CodeAndExplicitFileVariants) {
    tav_test::LogRecords log;
    EXPECT_EQ(ShaderManager::create_program_from_codes("", fragment_code, "", {}, {}), nullptr);
    EXPECT_EQ(ShaderManager::create_program_from_codes(vertex_code, "", "", {}, {}), nullptr);
    EXPECT_EQ(log.errors(), (std::vector<std::string>{"Vertex code is empty. 1", "Fragment code is empty. 1"}));

    // Declares v_value itself, unlike vertex_code, which relies on an included file for it.
    const std::string plain_vertex = "#version 430 core\nin vec3 vtx_position;\nout float v_value;\n"
                                     "void main() { v_value = 1.0; gl_Position = vec4(vtx_position, 1.0); }\n";
    ShaderProgram *owned = ShaderManager::create_program_from_codes(plain_vertex, fragment_code, "", {}, {});
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->name(), "unknown");
    EXPECT_TRUE(ShaderManager::all_programs().empty()) << "programs from codes are not cached";
    // A program made from codes belongs to the caller, while those made from files stay with the
    // manager and are not deleted by the tests.
    delete owned;

    // The file writes v_value without declaring it, so it compiles only when the declaration
    // passed in the call below is put in ahead of main.
    tav_test::write_text_file(dir_ / "shaders/x.vert", "#version 430 core\nin vec3 vtx_position;\n//INSERT\n"
                                                       "void main() { v_value = 1.0; gl_Position = vec4(0.0); }\n");
    ShaderProgram *inserted =
        ShaderManager::create_program_from_files("x.vert", "good/plain.frag", "", "out float v_value;", "", "", {}, {});
    ASSERT_NE(inserted, nullptr);
    // With explicit files the cache key is the file names joined without a separator: "x.vert" and
    // "good/plain.frag".
    EXPECT_EQ(ShaderManager::get_program("x.vertgood/plain.frag"), inserted);
    EXPECT_EQ(ShaderManager::create_program_from_files("none.vert", "good/plain.frag", "", "", "", "", {}, {}),
              nullptr);
    // The message carries the file name as it was passed, whereas a request by program name
    // reports the full path.
    EXPECT_TRUE(log.contains(el::Level::Error, "Vertex shader file 'none.vert' does not exist. 1"));
}

} // namespace
