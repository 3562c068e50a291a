#pragma once

#include <string>

#include "qxframework/qxexport.h"

// What the current OpenGL context can do. Every function but SetConsoleColor
// needs a current context on the calling thread.

// Whether the context advertises the extension (exact, case-sensitive name).
// The first call reads and logs the context's extensions; later calls, even
// with another context, look them up in that first list.
ORV_API bool CheckExtension(const char* name);
// "GL_ARB_geometry_shader4".
ORV_API bool HasGeometryShaders();
// Both "GL_ARB_gl_spirv" and "GL_ARB_spirv_extensions".
ORV_API bool HasSPIRV();
// "GL_EXT_gpu_shader4".
ORV_API bool HasShader4();

// Drains the OpenGL error queue; true when an error was pending. With print
// set, each error's name is logged at the GL level.
bool CheckGLError(bool print);

// Colours what follows on standard output when it is a terminal: a is the
// console text attribute (bits 0-3 foreground blue, green, red, intensity;
// bits 4-7 the background alike), b goes into the attribute's high byte
// (0x40 reverse video, 0x80 underscore).
ORV_API void SetConsoleColor(int a, int b);

namespace QX
{
// Whether an OpenGL context is current on this thread. Objects that own GL
// names release them only then, so one destroyed after its context (or on
// another thread) touches no other context's objects.
bool HasCurrentGLContext();

namespace Detail
{
// "GL_INVALID_ENUM" ... "GL_CONTEXT_LOST"; "Unknown error" for other codes.
const char* GLErrorName(unsigned int code);
// The terminal escape sequence for a 16-bit console text attribute.
std::string ConsoleColorEscape(unsigned int attribute);
} // namespace Detail
} // namespace QX
