// Start-up and capability queries, GL error texts, debug output and the GPU timer.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/log_records.h"
#include "gl_test_environment.h"

#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/opengl_error.h>
#include <tavmar/renderer/opengl_timer.h>
#include <tavmar/renderer/opengl_util.h>
#include <tavmar/renderer/shader_manager.h>

namespace {

using tq::OpenglUtil;

TEST(OpenglUtil, StartsOnceAndReportsTheContext) {
    EXPECT_TRUE(OpenglUtil::is_initialized());
    // The context is already initialised at this point; a repeated init must still report success.
    EXPECT_TRUE(OpenglUtil::init());
    EXPECT_TRUE(OpenglUtil::is_supported("GL_VERSION_3_2"));
    EXPECT_TRUE(OpenglUtil::is_supported("GL_ARB_get_program_binary"));
    EXPECT_FALSE(OpenglUtil::is_supported("GL_NO_SUCH_extension"));
    EXPECT_EQ(OpenglUtil::gl_profile(), GL_CONTEXT_CORE_PROFILE_BIT);
    // Major and minor are joined into one number, so 4.3 becomes 43 and 4.6 becomes 46. The
    // shaders in these tests ask for version 430, which needs at least that.
    EXPECT_GE(OpenglUtil::gl_major_version() * 10 + OpenglUtil::gl_minor_version(), 43);
    EXPECT_GE(OpenglUtil::gl_version_number(), 4.3f);
    // The GLSL version is expected on the same scale as the GL version, 4.3, and not as the 430
    // written in a shader.
    EXPECT_GE(OpenglUtil::glsl_version_number(), 4.3f);
    EXPECT_FLOAT_EQ(OpenglUtil::glew_version_number(), 2.2f);
    EXPECT_EQ(OpenglUtil::glew_version().substr(0, 3), "2.2");
    EXPECT_FALSE(OpenglUtil::gl_vendor().empty());
    // The text is what a query returns in place of a null string; gl_extensions is expected to
    // give the same one further down.
    EXPECT_NE(OpenglUtil::gl_renderer(), "error (null_string)");
    // Starting from -1 makes sure that the 0 expected in x was written by the call.
    int x = -1, y = -1, width = 0, height = 0;
    OpenglUtil::viewport(x, y, width, height);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(width, tav_test::gl_window_width);
    EXPECT_EQ(height, tav_test::gl_window_height);
}

TEST(OpenglUtil, ExtensionLookupIsByWholeName) {
    EXPECT_TRUE(OpenglUtil::has_extension("GL_ARB_framebuffer_object"));
    // The first 18 characters are GL_ARB_framebuffer, a prefix of a name that was just found. A
    // plain substring search would accept it, and would accept the empty name below as well.
    EXPECT_FALSE(OpenglUtil::has_extension(std::string("GL_ARB_framebuffer_object").substr(0, 18)));
    EXPECT_FALSE(OpenglUtil::has_extension(""));
}

// The queries raise no GL error of their own (a core profile would answer the extension string with
// GL_INVALID_ENUM) and neither read nor clear the errors that earlier calls left pending.
TEST(OpenglUtil, QueriesRaiseNoErrorAndLeaveEarlierOnesPending) {
    // Run twice, once with no error pending and once with one. Both runs are needed: while a flag
    // is set, GL may record no further error, so the second run alone could hide one raised by a
    // query.
    const auto run_queries = [] {
        EXPECT_EQ(OpenglUtil::gl_extensions(), "error (null_string)");
        EXPECT_EQ(OpenglUtil::gl_profile(), GL_CONTEXT_CORE_PROFILE_BIT);
        EXPECT_GE(OpenglUtil::gl_major_version(), 3);
        OpenglUtil::gl_minor_version();
        OpenglUtil::samples();
        EXPECT_TRUE(OpenglUtil::has_extension("GL_ARB_framebuffer_object"));
        OpenglUtil::is_supported("GL_VERSION_3_2");
        OpenglUtil::init();
    };
    // An error left by an earlier test would otherwise be blamed on the queries.
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    run_queries();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glEnable(0x1234); // GL_INVALID_ENUM, left for its caller
    run_queries();
    // The first read returns the flag set before the queries and clears it; the second shows that
    // nothing else was waiting behind it.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(OpenglUtil, GpuMemoryWithoutTheExtensionWarnsEachTime) {
    // The expected -1 and the warnings hold just where the extension is missing, so the test does
    // not apply to drivers that have it.
    if (OpenglUtil::is_supported("GL_NVX_gpu_memory_info"))
        GTEST_SKIP() << "driver reports GPU memory";
    tav_test::LogRecords log;
    EXPECT_EQ(OpenglUtil::total_gpu_memory(), -1);
    EXPECT_EQ(OpenglUtil::available_gpu_memory(), -1);
    // Two queries must leave two records, which shows that the warning is not limited to the first
    // call.
    EXPECT_EQ(log.warnings(), std::vector<std::string>(2, "Query of GPU memory is not supported on this machine"));
}

TEST(OpenglError, ErrorTexts) {
    struct Case {
        unsigned int code;
        const char *text;
    };
    // The last two rows check the fallback: a code without a text of its own gets the common one
    // and not a null pointer.
    const Case cases[] = {
        {GL_NO_ERROR, "No error"},
        {GL_INVALID_ENUM, "Invalid enum (An unacceptable value is specified for an enumerated argument)"},
        {GL_INVALID_OPERATION, "Invalid operation (The specified operation is not allowed in the current state)"},
        {GL_OUT_OF_MEMORY, "Out of memory (There is not enough memory left to execute the command)"},
        {0x8031, "Table too large"},
        {0x0507, "Unknown OpenGL error"},
        {1, "Unknown OpenGL error"},
    };
    // STREQ compares the characters, since comparing two C strings with EQ would compare their
    // addresses.
    for (const Case &c : cases)
        EXPECT_STREQ(tq::opengl::gl_error_string(c.code), c.text) << c.code;
}

TEST(OpenglError, ReadsOneFlagAtATime) {
    glEnable(0x1234);
    std::string message = "untouched";
    // False means that an error was found, and reading it clears the flag. That is why the second
    // call returns true without another GL call in between.
    EXPECT_FALSE(tq::opengl::gl_error(message));
    EXPECT_EQ(message, "Invalid enum (An unacceptable value is specified for an enumerated argument)");
    message = "untouched";
    EXPECT_TRUE(tq::opengl::gl_error(message));
    // On success the message keeps what the caller had in it, so a caller must go by the return
    // value and not by the text.
    EXPECT_EQ(message, "untouched");

    glEnable(0x1234);
    tav_test::LogRecords log;
    // The folders are cut from the path before logging: /some/folder/drawable.cpp is reported as
    // drawable.cpp. Line and function are passed through as given.
    EXPECT_FALSE(tq::opengl::check_gl_error("/some/folder/drawable.cpp", "draw", 42));
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_EQ(log.errors()[0], "GL error: \n\tfile: drawable.cpp\n\tline: 42\n\tfunction: draw\n\tinfo: Invalid enum "
                               "(An unacceptable value is specified for an enumerated argument)\n");
}

TEST(OpenglError, FramebufferStatusTexts) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    // glGenFramebuffers just reserves a name; the first bind creates the object. With nothing
    // attached it is incomplete, which gives a known status to report.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    std::string message;
    EXPECT_FALSE(tq::opengl::frame_buffer_error(message));
    EXPECT_EQ(message, "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT");
    tav_test::LogRecords log;
    // Backslashes count as separators too, so a\b\effect.cpp is reported as effect.cpp.
    EXPECT_FALSE(tq::opengl::check_frame_buffer_error("a\\b\\effect.cpp", "render", 7));
    EXPECT_EQ(log.errors(),
              std::vector<std::string>{"GL framebuffer error: \n\tfile: effect.cpp\n\tline: 7\n\tfunction: "
                                       "render\n\tinfo: GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT\n"});
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    // With the default framebuffer bound again the check passes, so the earlier failure came from
    // the empty object.
    EXPECT_TRUE(tq::opengl::frame_buffer_error(message));
}

TEST(OpenglError, DebugOutputPrintsSevereMessagesOnly) {
    tq::opengl::setup_gl_debug_callback();
    testing::internal::CaptureStdout();
    // The length of -1 tells GL that the text ends at its null character. This message has
    // notification severity and must be filtered out, while the medium one after it must be
    // printed.
    glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 1, GL_DEBUG_SEVERITY_NOTIFICATION, -1,
                         "just a note");
    glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_PERFORMANCE, 2, GL_DEBUG_SEVERITY_MEDIUM, -1,
                         "slow path");
    glEnable(0x1234); // the driver reports an API error of high severity
    const std::string output = testing::internal::GetCapturedStdout();
    // Switched off again so that messages from later tests in this context are not printed.
    glDisable(GL_DEBUG_OUTPUT);
    // The invalid glEnable also set the ordinary error flag, which would make a later test's check
    // for GL_NO_ERROR fail.
    tav_test::drain_gl_errors();
    EXPECT_EQ(output.find("just a note"), std::string::npos) << output;
    EXPECT_NE(output.find("debug : Medium - APP - Performance : slow path\n"), std::string::npos) << output;
    EXPECT_NE(output.find("debug : High - API - ERROR : "), std::string::npos) << output;
}

// Work of known size: many full-screen quads into an offscreen target take measurable GPU time.
TEST(OpenGLTimer, MeasuresIssuedWork) {
    GLuint fbo = 0, colour = 0, vao = 0;
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 512, 512);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glViewport(0, 0, 512, 512);
    glGenVertexArrays(1, &vao);
    // A core profile does not draw without a vertex array bound, even though the shader reads no
    // attributes.
    glBindVertexArray(vao);
    // The positions come from gl_VertexID alone: 0, 1 and 2 give (-1, -1), (3, -1) and (-1, 3),
    // one triangle that covers the whole viewport. The loop of 64 sines makes each pixel costly
    // enough to measure.
    tq::ShaderProgram *program = tq::ShaderManager::create_program_from_codes(
        "#version 430 core\nvoid main() { vec2 p = vec2(gl_VertexID & 1, gl_VertexID >> 1) * 4.0 - 1.0; "
        "gl_Position = vec4(p, 0.0, 1.0); }\n",
        "#version 430 core\nout vec4 c;\nvoid main() { float s = 0.0; for (int i = 0; i < 64; ++i) s += "
        "sin(float(i) * gl_FragCoord.x); c = vec4(s); }\n",
        "", {}, {});
    ASSERT_NE(program, nullptr);
    program->bind();
    // Lets earlier GL work finish first, so that it does not run into the measured interval.
    glFinish();

    // True starts the timer on construction, so the 20 draws below are measured without a call to
    // start.
    tq::OpenGLTimer timer(true);
    for (int i = 0; i < 20; ++i)
        glDrawArrays(GL_TRIANGLES, 0, 3);
    const double many_ms = timer.time();
    // The fastest of a few single draws: one draw preempted on a busy machine must not look like many.
    double one_ms = 0.0;
    for (int round = 0; round < 3; ++round) {
        // The same timer is started again after its result was read, so this also covers reuse.
        timer.start();
        glDrawArrays(GL_TRIANGLES, 0, 3);
        const double ms = timer.time();
        // The first round sets the minimum. Taking it against the initial 0.0 would leave one_ms
        // at 0 whatever was measured.
        one_ms = round == 0 ? ms : std::min(one_ms, ms);
    }

    program->release();
    delete program;
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &colour);
    // The viewport is context state and is not restored by unbinding the framebuffer, so it is set
    // back to the window size for later tests.
    glViewport(0, 0, tav_test::gl_window_width, tav_test::gl_window_height);

    EXPECT_GT(one_ms, 0.0);
    // The ideal ratio is 20. Asking for 5 leaves room for fixed cost and noise: with 0.1 ms for
    // one draw, the 20 have to take more than 0.5 ms and would ideally take 2 ms.
    EXPECT_GT(many_ms, 5.0 * one_ms) << "20 draws against 1";
    // A 32-bit count of nanoseconds wraps at 2^32, which is about 4295 ms.
    EXPECT_LT(many_ms, 4295.0) << "a 64-bit result, and less than the 32-bit limit for this work";
}

TEST(OpenGLTimer, NeverStartedReturnsAtOnce) {
    tq::OpenGLTimer timer(false);
    tav_test::LogRecords log;
    // With false nothing was started, so there is no result to wait for: the time is 0.0 and one
    // warning is logged.
    EXPECT_EQ(timer.time(), 0.0);
    EXPECT_EQ(log.warnings().size(), 1u);
}

} // namespace
