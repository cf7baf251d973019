/*
 * Loads the GL function pointers through GLEW and answers questions about the current context:
 * version, profile, extensions, samples, viewport and memory. Functions that depend on loaded
 * pointers call init() themselves, while plain glGetString and glGetIntegerv queries work without
 * it. Queries that only newer contexts know are guarded by a version test and otherwise give a
 * fallback value or text.
 */
#include <tavmar/renderer/opengl_util.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <tavmar/renderer/opengl.h>
#include <tavmar/util/logging.h>

namespace tq {

// Set once glewInit has been called, whatever its result.
bool OpenglUtil::m_glewInitialized = false;
// Not owned; a stream given to set_output must live as long as it is installed here.
std::ostream *OpenglUtil::m_outputStream = &std::cout;

namespace {

const std::string null_string = "error (null_string)";

// The context's version from its GL_VERSION string ("4.6 (Core Profile) Mesa ..."), 0.0 without one.
// The queries below ask only what this version answers, so that they raise no GL error of their own: they
// neither read nor clear the error flags, which stay pending for whoever raised them.
bool version_at_least(int major, int minor) {
    // Compares major first, then minor: "4.6" satisfies (4, 3), and "3.3" does not satisfy (4, 0).
    // A text that does not begin with two numbers, as with OpenGL ES, counts as too old for any
    // version.
    const GLubyte *text = glGetString(GL_VERSION);
    int have_major = 0, have_minor = 0;
    if (text == nullptr || std::sscanf(reinterpret_cast<const char *>(text), "%d.%d", &have_major, &have_minor) != 2)
        return false;
    return have_major > major || (have_major == major && have_minor >= minor);
}

// Whether glGetString(GL_EXTENSIONS) is valid: before 3.1, or with the compatibility profile.
bool has_extension_string() {
    if (!version_at_least(3, 1))
        return true;
    if (version_at_least(3, 2)) {
        GLint profile = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
        return (profile & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0;
    }
    // Version 3.1 has no profile mask, so the compatibility extension decides. has_extension reads
    // the names by index and does not come back to this function, so there is no recursion.
    return OpenglUtil::has_extension("GL_ARB_compatibility");
}

std::string gl_string(GLenum name) {
    const GLubyte *text = glGetString(name);
    return text ? std::string(reinterpret_cast<const char *>(text)) : null_string;
}

// The longest leading decimal number, as std::stof reads it; 0 when there is none.
float leading_number(const char *text) {
    if (text == nullptr)
        return 0.0f;
    char *end = nullptr;
    // Reading stops at the first character that does not fit: "4.60 text" gives 4.6 and "2.2.0"
    // gives 2.2.
    const float value = std::strtof(text, &end);
    return end == text ? 0.0f : value;
}

int gpu_memory(GLenum query) {
    OpenglUtil::init();
    if (!glewIsSupported("GL_NVX_gpu_memory_info")) {
        LOG(WARNING) << "Query of GPU memory is not supported on this machine";
        return -1;
    }
    GLint kib = 0;
    glGetIntegerv(query, &kib);
    // From KiB to MiB, rounded down: 8388608 becomes 8192. Callers must tell the -1 above from a
    // real size.
    return kib / 1024;
}

} // namespace

bool OpenglUtil::init() {
    if (m_glewInitialized)
        return true;
    // Without a current context the loader would fail for good (objects made before a window first shows).
    if (glGetString(GL_VERSION) == nullptr)
        return false;
    const GLenum code = glewInit();
    // Set before the result is examined, so a failing loader is run and logged only once.
    m_glewInitialized = true;
    if (code == GLEW_OK)
        return true;
    LOG(ERROR) << reinterpret_cast<const char *>(glewGetErrorString(code));
    return false;
}

bool OpenglUtil::is_initialized() {
    return m_glewInitialized;
}

bool OpenglUtil::is_supported(const std::string &name) {
    if (!m_glewInitialized)
        init();
    // GLEW accepts several names separated by spaces and then requires all of them.
    return glewIsSupported(name.c_str()) != 0;
}

bool OpenglUtil::has_extension(const std::string &name) {
    if (!m_glewInitialized)
        init();
    // The pointer test comes first because glGetStringi is itself loaded by GLEW; contexts before
    // 3.0 have no indexed list and give false.
    if (glGetStringi == nullptr || !version_at_least(3, 0))
        return false;
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLubyte *extension = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
        // Whole names are compared, so GL_EXT_texture does not match GL_EXT_texture3D as it would
        // in a substring search.
        if (extension && name == reinterpret_cast<const char *>(extension))
            return true;
    }
    return false;
}

std::string OpenglUtil::gl_vendor() {
    return gl_string(GL_VENDOR);
}
std::string OpenglUtil::gl_renderer() {
    return gl_string(GL_RENDERER);
}
std::string OpenglUtil::gl_version() {
    return gl_string(GL_VERSION);
}

std::string OpenglUtil::gl_extensions() {
    // A core profile would answer this query with GL_INVALID_ENUM, so it gets the fallback text
    // instead.
    return has_extension_string() ? gl_string(GL_EXTENSIONS) : null_string;
}

std::string OpenglUtil::glsl_version() {
    const GLubyte *text = glGetString(GL_SHADING_LANGUAGE_VERSION);
    return text ? std::string(reinterpret_cast<const char *>(text)) : std::string("not supported");
}

std::string OpenglUtil::glew_version() {
    if (!m_glewInitialized)
        init();
    const GLubyte *text = glewGetString(GLEW_VERSION);
    return text ? std::string(reinterpret_cast<const char *>(text)) : null_string;
}

float OpenglUtil::gl_version_number() {
    return leading_number(reinterpret_cast<const char *>(glGetString(GL_VERSION)));
}

float OpenglUtil::glsl_version_number() {
    return leading_number(reinterpret_cast<const char *>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
}

float OpenglUtil::glew_version_number() {
    if (!m_glewInitialized)
        init();
    return leading_number(reinterpret_cast<const char *>(glewGetString(GLEW_VERSION)));
}

int OpenglUtil::gl_major_version() {
    GLint value = 0;
    // These integer queries exist from 3.0 on; an older context gives 0 here and in
    // gl_minor_version.
    if (version_at_least(3, 0))
        glGetIntegerv(GL_MAJOR_VERSION, &value);
    return value;
}

int OpenglUtil::gl_minor_version() {
    GLint value = 0;
    if (version_at_least(3, 0))
        glGetIntegerv(GL_MINOR_VERSION, &value);
    return value;
}

int OpenglUtil::gl_profile() {
    if (!m_glewInitialized)
        init();
    // Below 3.2 there are no profiles and -1 is returned; otherwise the value is a bit mask, to be
    // tested with the GL_CONTEXT_*_PROFILE_BIT constants.
    GLint profile = -1;
    if (version_at_least(3, 2))
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    return profile;
}

int OpenglUtil::samples() {
    GLint value = 0;
    glGetIntegerv(GL_SAMPLES, &value);
    return value;
}

void OpenglUtil::viewport(int &x, int &y, int &width, int &height) {
    GLint values[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, values);
    x = values[0];
    y = values[1];
    width = values[2];
    height = values[3];
}

int OpenglUtil::total_gpu_memory() {
    return gpu_memory(0x9048);
}

int OpenglUtil::available_gpu_memory() {
    return gpu_memory(0x9049);
}

void OpenglUtil::set_output(std::ostream *out) {
    // Null puts standard output back, so the pointer is never null.
    m_outputStream = out ? out : &std::cout;
}

} // namespace tq
