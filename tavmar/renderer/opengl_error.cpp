/*
 * Reports OpenGL trouble in two ways: by polling, and by a callback from the driver. The polling
 * functions read one error flag or the status of the bound framebuffer, translate it through a
 * table of literals, and either hand the text back or log it with the caller's position. The
 * callback path is set up once per context, after the GL function pointers are loaded, and prints
 * the more severe driver messages as they arise.
 */
#include <tavmar/renderer/opengl_error.h>

#include <cstdio>

#include <tavmar/renderer/opengl.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>

namespace tq {
namespace opengl {

namespace {

// The texts in these tables are string literals, so the returned pointers stay valid and need no
// freeing.
const char *frame_buffer_status_string(GLenum status) {
    switch (status) {
    case GL_FRAMEBUFFER_UNDEFINED:
        return "GL_FRAMEBUFFER_UNDEFINED";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
        return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
        return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER";
    case GL_FRAMEBUFFER_UNSUPPORTED:
        return "GL_FRAMEBUFFER_UNSUPPORTED";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
        return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
    case GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS:
        return "GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS";
    default:
        return "unknown error";
    }
}

void log_record(const char *title, const std::string &file, const std::string &function, int line, const char *info) {
    // Only the file's simple name is logged, so the record does not depend on the folder of the
    // build.
    LOG(ERROR) << title << "\n\tfile: " << file_system::simple_name(file) << "\n\tline: " << line
               << "\n\tfunction: " << function << "\n\tinfo: " << info << "\n";
}

const char *debug_source(GLenum source) {
    switch (source) {
    case GL_DEBUG_SOURCE_API:
        return "API";
    case GL_DEBUG_SOURCE_WINDOW_SYSTEM:
        return "WINDOWS";
    case GL_DEBUG_SOURCE_SHADER_COMPILER:
        return "SHADER COMP";
    case GL_DEBUG_SOURCE_THIRD_PARTY:
        return "3RD PARTY";
    case GL_DEBUG_SOURCE_APPLICATION:
        return "APP";
    case GL_DEBUG_SOURCE_OTHER:
        return "OTHER";
    default:
        return "0";
    }
}

// Types without a case, such as markers and debug groups, come out as "0".
const char *debug_type(GLenum type) {
    switch (type) {
    case GL_DEBUG_TYPE_ERROR:
        return "ERROR";
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR:
        return "Deprecated";
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR:
        return "Undefined";
    case GL_DEBUG_TYPE_PORTABILITY:
        return "Portability";
    case GL_DEBUG_TYPE_PERFORMANCE:
        return "Performance";
    case GL_DEBUG_TYPE_OTHER:
        return "Other";
    default:
        return "0";
    }
}

// GLAPIENTRY gives the function the calling convention the driver expects; without it the call
// could corrupt the stack on 32-bit Windows.
void GLAPIENTRY debug_callback(GLenum source, GLenum type, GLuint /*id*/, GLenum severity, GLsizei /*length*/,
                               const GLchar *message, const void * /*user*/) {
    // Low-severity messages and notifications end here, because setup_gl_debug_callback lets all
    // severities through.
    if (severity != GL_DEBUG_SEVERITY_HIGH && severity != GL_DEBUG_SEVERITY_MEDIUM)
        return;
    std::printf(severity == GL_DEBUG_SEVERITY_HIGH ? "debug : High - %s - %s : %s\n"
                                                   : "debug : Medium - %s - %s : %s\n",
                debug_source(source), debug_type(type), message ? message : "");
    // Flushed at once, so that the message is not lost in the buffer if the program crashes right
    // after it.
    std::fflush(stdout);
}

} // namespace

const char *gl_error_string(unsigned int code) {
    switch (code) {
    case GL_NO_ERROR:
        return "No error";
    case GL_INVALID_ENUM:
        return "Invalid enum (An unacceptable value is specified for an enumerated argument)";
    case GL_INVALID_VALUE:
        return "Invalid value (A numeric argument is out of range)";
    case GL_INVALID_OPERATION:
        return "Invalid operation (The specified operation is not allowed in the current state)";
    case GL_STACK_OVERFLOW:
        return "Stack overflow (An attempt has been made to perform an operation that would cause an internal "
               "stack to overflow)";
    case GL_STACK_UNDERFLOW:
        return "Stack underflow (An attempt has been made to perform an operation that would cause an internal "
               "stack to underflow)";
    case GL_OUT_OF_MEMORY:
        return "Out of memory (There is not enough memory left to execute the command)";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "Invalid framebuffer operation (The framebuffer object is not complete)";
    case 0x8031: // GL_TABLE_TOO_LARGE
        return "Table too large";
    default:
        return "Unknown OpenGL error";
    }
}

bool gl_error(std::string &message) {
    // glGetError also clears the flag it returns. The flag may have been set by any earlier call
    // since the last read, so a check tells about the last call only if the flags were clear
    // before it. The message is left untouched on success.
    const GLenum code = glGetError();
    if (code == GL_NO_ERROR)
        return true;
    message = gl_error_string(code);
    return false;
}

bool frame_buffer_error(std::string &message) {
    // GL_FRAMEBUFFER stands for the draw binding here. If the query itself fails, it returns 0 and
    // leaves its own error flag pending for the next glGetError.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return true;
    message = frame_buffer_status_string(status);
    return false;
}

bool check_gl_error(const std::string &file, const std::string &function, int line) {
    // One flag is read per call, so when several are pending, the others show up in later checks.
    const GLenum code = glGetError();
    if (code == GL_NO_ERROR)
        return true;
    // Logs the code already read; a second glGetError would return a different one.
    log_record("GL error: ", file, function, line, gl_error_string(code));
    return false;
}

bool check_frame_buffer_error(const std::string &file, const std::string &function, int line) {
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return true;
    log_record("GL framebuffer error: ", file, function, line, frame_buffer_status_string(status));
    return false;
}

void setup_gl_debug_callback() {
    // The pointer is null until GLEW has loaded it, and stays null where the driver does not offer
    // the function.
    if (glDebugMessageCallback == nullptr)
        return;
    glEnable(GL_DEBUG_OUTPUT);
    // Makes the driver call back on the thread and within the GL call that caused the message, so
    // a breakpoint in the callback shows the culprit on the stack.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    // With no ids listed, the three wildcards switch on every message, including those that are
    // off by default; the filtering is left to the callback.
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    glDebugMessageCallback(debug_callback, nullptr);
}

} // namespace opengl
} // namespace tq
