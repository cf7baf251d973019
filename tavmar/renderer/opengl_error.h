#ifndef TAVMAR_RENDERER_OPENGL_ERROR_H
#define TAVMAR_RENDERER_OPENGL_ERROR_H

#include <string>

#include <tavmar/renderer/export.h>

namespace tq {

// GL error and framebuffer status as text, and the GL debug-output callback. Every function needs a
// context current on the calling thread.
namespace opengl {

// The text of a glGetError code; "Unknown OpenGL error" for codes outside the table.
TAV_RENDERER_EXPORT const char *gl_error_string(unsigned int code);

// Reads one error flag: true when there is none, else false with its text in `message`.
TAV_RENDERER_EXPORT bool gl_error(std::string &message);
// The completeness of the framebuffer bound for drawing: true when complete, else false with the
// status name in `message` ("unknown error" for an unlisted status, also 0 from a failed query).
TAV_RENDERER_EXPORT bool frame_buffer_error(std::string &message);

// As gl_error and frame_buffer_error, but the failure goes to the log with the caller's position
// (the file without its folders).
TAV_RENDERER_EXPORT bool check_gl_error(const std::string &file, const std::string &function, int line);
TAV_RENDERER_EXPORT bool check_frame_buffer_error(const std::string &file, const std::string &function, int line);

// Installs a synchronous debug-output callback that prints high- and medium-severity driver messages
// to standard output ("debug : High - API - ERROR : ..."); silent on a context without debug output.
TAV_RENDERER_EXPORT void setup_gl_debug_callback();

} // namespace opengl

} // namespace tq

#endif
