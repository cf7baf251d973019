#ifndef TAVMAR_RENDERER_OPENGL_UTIL_H
#define TAVMAR_RENDERER_OPENGL_UTIL_H

#include <iosfwd>
#include <string>
#include <unordered_map>

#include <tavmar/renderer/export.h>

namespace tq {

// OpenGL start-up, capability queries and state inspection. Static members only; every operation but
// set_output, is_initialized and a repeated init needs a context current on the calling thread (the GL
// thread). Nothing here locks.
class TAV_RENDERER_EXPORT OpenglUtil {
public:
    OpenglUtil() = delete;

    // ---- start-up and capability queries ----

    // Starts the function loader (GLEW) once per process: true on success or when it ran before, also
    // after a failed first run (the loader is never called twice). Without a current context it returns
    // false and leaves the loader for a later call. Leaves no GL error pending.
    static bool init();
    static bool is_initialized();

    // A GL version token ("GL_VERSION_3_2") or extension name, asked of the loader; starts it if needed.
    static bool is_supported(const std::string &name);
    // Whole-name lookup in the context's indexed extension list; starts the loader if needed.
    static bool has_extension(const std::string &name);

    // glGetString texts; "error (null_string)" when GL gives none (gl_extensions on a core profile).
    // The extension string is queried in a way that leaves no GL error pending.
    static std::string gl_vendor();
    static std::string gl_renderer();
    static std::string gl_version();
    static std::string gl_extensions();
    // "not supported" when GL gives no GLSL version.
    static std::string glsl_version();
    static std::string glew_version();

    // The leading decimal number of the version strings ("4.5 (Core Profile) Mesa" gives 4.5); 0 when
    // the string is missing or does not begin with a number.
    static float gl_version_number();
    static float glsl_version_number();
    static float glew_version_number();

    static int gl_major_version();
    static int gl_minor_version();
    // GL_CONTEXT_PROFILE_MASK (1 core, 2 compatibility); -1 when the context does not answer.
    static int gl_profile();
    // GL_SAMPLES of the bound draw framebuffer; 0 when the context does not answer.
    static int samples();
    static void viewport(int &x, int &y, int &width, int &height);

    // MiB from GL_NVX_gpu_memory_info; -1 and a warning on every call without that extension.
    static int total_gpu_memory();
    static int available_gpu_memory();

    // Where the printers below write; nullptr restores std::cout. The stream must outlive its use.
    static void set_output(std::ostream *out);

    // ---- state inspection (diagnosis only; each report starts with an empty line) ----

    static void get_program_info(unsigned int program);
    static void get_attributes_info(unsigned int program);
    static void get_uniforms_info(unsigned int program);
    static void get_uniform_info(unsigned int program, const std::string &name);
    static void get_uniform_in_block_info(unsigned int program, const std::string &block_name,
                                          const std::string &uniform_name);
    static void get_buffer_info(unsigned int target, int buffer);
    static void get_current_buffer_info();
    static void get_vao_info(unsigned int vao);

    // How the values of a GLSL type are read back.
    enum Types { TYPE_NONE = 0, TYPE_INT = 1, TYPE_UNSIGNED_INT = 2, TYPE_FLOAT = 3, TYPE_DOUBLE = 4 };

private:
    static bool _init();
    // printf-style; any length.
    static void _add_message(const char *format, ...) __attribute__((format(printf, 1, 2)));

    static Types _get_type(unsigned int type);
    static int _get_rows(unsigned int type);
    static int _get_columns(unsigned int type);
    static int _get_uniform_byte_size(int size, int type, int array_stride, int matrix_stride);

    static void _display_uniformf(const float *values, int rows, int columns);
    static void _display_uniformd(const double *values, int rows, int columns);
    static void _display_uniformi(const int *values, int rows, int columns);
    static void _display_uniformui(const unsigned int *values, int rows, int columns);

    static bool m_glewInitialized;
    static std::ostream *m_outputStream;

    static std::unordered_map<int, std::string> spGLSLType;
    static std::unordered_map<int, int> spGLSLTypeSize;
    static std::unordered_map<int, std::string> spDataF;
    static std::unordered_map<int, std::string> spShaderType;
    static std::unordered_map<int, std::string> spBufferBinding;
    static std::unordered_map<int, int> spBufferBound;
    static std::unordered_map<int, int> spBoundBuffer;
    static std::unordered_map<int, std::string> spBufferUsage;
    static std::unordered_map<int, std::string> spBufferAccess;
    static std::unordered_map<int, std::string> spGLSLPrimitives;
    static std::unordered_map<int, std::string> spTessGenSpacing;
    static std::unordered_map<int, std::string> spVertexOrder;
    static std::unordered_map<int, std::string> spTransFeedBufferMode;

    static bool m_spInit;
};

} // namespace tq

#endif
