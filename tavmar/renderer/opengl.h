#ifndef TAVMAR_RENDERER_OPENGL_H
#define TAVMAR_RENDERER_OPENGL_H

// The one place that includes the OpenGL headers: GLEW's declarations must come before any other GL
// header. Every entry point above OpenGL 1.1 is called through GLEW's function pointers, which
// tq::OpenglUtil::init fills once per process with a context current.
#include <GL/glew.h>

#endif
