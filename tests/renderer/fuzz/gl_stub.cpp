// The GL calls of the font stash without a GL context: textures are sizes kept here, and each glyph
// upload is checked to lie inside its texture and read whole, so that the sanitizers see the bitmap.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include <tavmar/renderer/opengl.h>

namespace {

// A generated name holds 0 x 0 until glTexImage2D gives it a size, so an earlier upload fails the
// bounds check.
std::map<GLuint, std::pair<GLsizei, GLsizei>> textures; // name: width, height
// Starts at 1 because GL reserves name 0; names are not reused, so a deleted one stays unknown.
GLuint next_name = 1;
GLuint bound = 0;

void fail(const char *what) {
    std::fprintf(stderr, "gl_stub: %s\n", what);
    std::abort();
}

void generate_mipmap(GLenum) {}

} // namespace

// GLEW calls glGenerateMipmap through this pointer, which needs a target because no loader runs
// here.
PFNGLGENERATEMIPMAPPROC __glewGenerateMipmap = generate_mipmap;

void glGenTextures(GLsizei n, GLuint *names) {
    for (GLsizei i = 0; i < n; ++i)
        textures[names[i] = next_name++] = {0, 0};
}

void glDeleteTextures(GLsizei n, const GLuint *names) {
    for (GLsizei i = 0; i < n; ++i)
        if (textures.erase(names[i]) != 1)
            fail("deleting a texture that does not exist");
}

void glBindTexture(GLenum, GLuint name) {
    if (name != 0 && textures.count(name) == 0)
        fail("binding a texture that does not exist");
    // Name 0 passes the check above and unbinds.
    bound = name;
}

void glTexImage2D(GLenum, GLint, GLint, GLsizei width, GLsizei height, GLint, GLenum, GLenum, const void *pixels) {
    if (bound == 0 || width <= 0 || height <= 0)
        fail("defining no texture");
    const auto *bytes = static_cast<const unsigned char *>(pixels);
    unsigned sum = 0;
    // Null pixels are accepted and leave the sum at 0. Otherwise one byte per texel is read; even
    // 1024 x 1024 bytes of 255 add up to 267386880, which cannot wrap to 0.
    for (GLsizei i = 0; bytes && i < width * height; ++i)
        sum += bytes[i];
    if (sum != 0)
        fail("a cache texture that does not start empty");
    textures[bound] = {width, height};
}

void glTexSubImage2D(GLenum, GLint, GLint x, GLint y, GLsizei width, GLsizei height, GLenum, GLenum,
                     const void *pixels) {
    const std::pair<GLsizei, GLsizei> size = textures[bound];
    // Touching the edge is allowed: in a 512 wide texture, x = 502 with width 10 passes and x =
    // 503 fails.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > size.first || y + height > size.second)
        fail("a glyph upload outside its texture");
    const auto *bytes = static_cast<const unsigned char *>(pixels);
    // volatile keeps the compiler from dropping the reads, which are the point of the loop.
    volatile unsigned sum = 0;
    for (GLsizei i = 0; i < width * height; ++i)
        sum = sum + bytes[i];
}

void glGetIntegerv(GLenum, GLint *value) {
    *value = 4;
}

// Pixel store settings are ignored: uploads are read as tightly packed rows.
void glPixelStorei(GLenum, GLint) {}
void glTexParameteri(GLenum, GLenum, GLint) {}
void glTexParameterf(GLenum, GLenum, GLfloat) {}
