// Include expansion of shader sources, and a compile check of every shader file of the resource folder.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/log_records.h"
#include "gl_test_support.h"

#include <tavmar/renderer/shader_program.h>
#include <tavmar/util/file_system.h>

namespace {

using tav_test::TempDir;
using tav_test::write_text_file;
using tq::ShaderProgram;

// Expands small shader trees written to a temporary folder and compares the whole resulting text,
// then runs the project's real shaders through a compiler. This helper fixes the directive to
// "#include" for the expansion tests. An include that cannot be read or is refused loses its line
// while the rest of the text survives, so those tests check the log as well. Includes may not
// leave a root folder, which depends on the resource folder in force; tests with nested trees
// therefore set one with ScopedResourceDir.
std::string expand(const std::string &file) {
    return ShaderProgram::load_shader_source(file, "#include");
}

TEST(ShaderSource, IncludesResolveAgainstTheIncludingFile) {
    TempDir dir;
    write_text_file(dir / "shaders/points/main.vert", "first\n#include common.glsl\nlast");
    write_text_file(dir / "shaders/points/common.glsl", "common\n#include ../lib/deep.glsl\n");
    // Names its neighbour without a path, so it is found only if the search starts in shaders/lib,
    // the folder of this file, and not in that of main.vert.
    write_text_file(dir / "shaders/lib/deep.glsl", "deep\n#include other.glsl\n");
    write_text_file(dir / "shaders/lib/other.glsl", "other\n");
    tav_test::ScopedResourceDir resources(dir.path());
    // Each directive line is replaced by the text of its file, and "last" gains the newline it
    // lacked.
    EXPECT_EQ(expand(dir / "shaders/points/main.vert"), "first\ncommon\ndeep\nother\nlast\n");
    // Outside the resource folder the top file's own folder is the root, which "../lib" leaves.
    write_text_file(dir / "loose/main.vert", "first\n#include ../shaders/lib/other.glsl\nlast");
    EXPECT_EQ(expand(dir / "loose/main.vert"), "first\nlast\n");
}

TEST(ShaderSource, LineEndingsAndLiteralDirectives) {
    TempDir dir;
    // If the carriage return were not removed, it would become part of the included file's name
    // and the open would fail.
    write_text_file(dir / "crlf.frag", "a\r\n#include inc.glsl\r\nb\r\n");
    write_text_file(dir / "lf.frag", "a\n#include inc.glsl\nb\n");
    // Has no final newline, yet "b" must still begin a line of its own after it.
    write_text_file(dir / "inc.glsl", "inc");
    EXPECT_EQ(expand(dir / "crlf.frag"), "a\ninc\nb\n");
    EXPECT_EQ(expand(dir / "lf.frag"), expand(dir / "crlf.frag"));
    // A directive that does not start the line stays text.
    write_text_file(dir / "comment.frag", "// #include inc.glsl\n");
    EXPECT_EQ(expand(dir / "comment.frag"), "// #include inc.glsl\n");
}

TEST(ShaderSource, UnreadableIncludesContributeNothing) {
    TempDir dir;
    // Exactly one blank after the directive is skipped and the rest of the line is the name as it
    // stands. A second blank or quotes thus become part of the name, and an empty name leaves just
    // the folder and a slash.
    write_text_file(dir / "main.frag", "a\n#include  two_blanks.glsl\n#include \"quoted.glsl\"\n#include \nb\n");
    tav_test::LogRecords log;
    EXPECT_EQ(expand(dir / "main.frag"), "a\nb\n");
    const std::vector<std::string> errors = log.errors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "Could not open file: " + (dir / " two_blanks.glsl"));
    EXPECT_EQ(errors[1], "Could not open file: " + (dir / "\"quoted.glsl\""));
    EXPECT_EQ(errors[2], "Could not open file: " + dir.path() + "/");
}

TEST(ShaderSource, MissingOrEmptyFileFailsTheStage) {
    TempDir dir;
    write_text_file(dir / "empty.vert", "");
    tav_test::LogRecords log;
    // An empty string stands for both a missing and an empty file. load_shader_from_code refuses
    // empty code, which is how the stage fails.
    EXPECT_EQ(expand(dir / "missing.vert"), "");
    EXPECT_TRUE(log.contains(el::Level::Error, "Could not open file: " + (dir / "missing.vert")));
    EXPECT_EQ(expand(dir / "empty.vert"), "");
}

// Cycles, runaway nesting and escapes from the shader folder are refused instead of followed.
TEST(ShaderSource, CyclesDepthAndEscapesAreRefused) {
    TempDir dir;
    // Exists, so its absence from the output comes from the refusal and not from a failed open.
    write_text_file(dir / "secret.txt", "secret\n");
    write_text_file(dir / "shaders/self.vert", "top\n#include self.vert\nend\n");
    write_text_file(dir / "shaders/a.glsl", "a\n#include b.glsl\n");
    write_text_file(dir / "shaders/b.glsl", "b\n#include a.glsl\n");
    // Expands a, then b, and stops where b asks for a again, which gives "a" and "b" once each.
    write_text_file(dir / "shaders/ring.vert", "#include a.glsl\n");
    write_text_file(dir / "shaders/escape.vert", "x\n#include ../secret.txt\n#include /../secret.txt\ny\n");
    // Forty links are far more than the limit, so the expansion ends by refusal and never reaches
    // the last file, whose include does not exist.
    for (int i = 0; i < 40; ++i)
        write_text_file(dir / ("shaders/chain" + std::to_string(i) + ".glsl"),
                        std::to_string(i) + "\n#include chain" + std::to_string(i + 1) + ".glsl\n");
    tav_test::ScopedResourceDir resources(dir.path());

    struct Case {
        const char *file;
        std::string expected;
        const char *message;
    };
    std::string chain;
    // The top file counts as the first of the 16, so chain0 to chain15 contribute and the include
    // of chain16 is refused.
    for (int i = 0; i < 16; ++i)
        chain += std::to_string(i) + "\n";
    const Case cases[] = {
        {"self.vert", "top\nend\n", "Include cycle refused: "},
        {"ring.vert", "a\nb\n", "Include cycle refused: "},
        {"escape.vert", "x\ny\n", "Include outside the shader folder refused: "},
        {"chain0.glsl", chain, "Include nesting deeper than 16 files refused: "},
    };
    for (const Case &c : cases) {
        // A fresh recorder for each case, or the cycle message of self.vert could satisfy the
        // check for ring.vert.
        tav_test::LogRecords log;
        EXPECT_EQ(expand(dir / (std::string("shaders/") + c.file)), c.expected) << c.file;
        EXPECT_TRUE(log.contains(el::Level::Error, c.message)) << c.file;
    }
}

// Every shader of the resource folder, include lines expanded, must pass the reference compiler.
TEST(ShaderFiles, EveryShaderCompiles) {
    const std::string shaders = std::string(TAV_SOURCE_DIR) + "/resources/shaders";
    std::vector<std::string> files;
    tq::file_system::get_files(shaders, files, true);
    TempDir dir;
    int checked = 0;
    for (const std::string &file : files) {
        const std::string extension = tq::file_system::extension(file);
        // Only whole stages are compiled. Other files, such as shared include parts, cannot stand
        // alone.
        if (extension != "vert" && extension != "frag" && extension != "geom" && extension != "comp")
            continue;
        const std::string source = ShaderProgram::load_shader_source(shaders + "/" + file, "#include");
        ASSERT_FALSE(source.empty()) << file;
        // Keeps the extension because glslangValidator picks the shader stage from it.
        const std::string expanded = dir / ("shader." + extension);
        write_text_file(expanded, source);
        // Both output streams go to a file so that the compiler's messages can be shown with the
        // failing shader.
        const std::string command = "glslangValidator " + expanded + " > " + (dir / "log.txt") + " 2>&1";
        const int status = std::system(command.c_str());
        std::string output;
        tq::file_system::read_file_to_string(dir / "log.txt", output);
        EXPECT_EQ(status, 0) << file << ":\n" << output;
        ++checked;
    }
    // Without this the test would pass on a wrong or empty folder, having compiled nothing.
    EXPECT_GT(checked, 0);
}

} // namespace
