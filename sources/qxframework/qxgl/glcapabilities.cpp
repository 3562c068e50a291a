#include "qxframework/qxgl/glcapabilities.h"

#include <unistd.h>

#include <cstdio>
#include <set>

#include <epoxy/gl.h>
#include <epoxy/glx.h>

#include "logging/logging.h"

namespace
{
const std::set<std::string>& Extensions()
{
    static const std::set<std::string> s_extensions = [] {
        std::set<std::string> names;
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        Print(PRINT_INFO, "Available OpenGL extensions:");
        for (GLint i = 0; i < count; ++i)
        {
            const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            if (!name)
                continue;
            names.insert(name);
            Print(PRINT_INFO, "\t- %s", name);
        }
        return names;
    }();
    return s_extensions;
}

// A context that keeps reporting errors (a lost one on some drivers) must not
// hold the frame forever.
constexpr int kMaxDrainedErrors = 1024;
} // namespace

bool CheckExtension(const char* name)
{
    return name && Extensions().count(name) > 0;
}

bool HasGeometryShaders()
{
    return CheckExtension("GL_ARB_geometry_shader4");
}

bool HasSPIRV()
{
    return CheckExtension("GL_ARB_gl_spirv") && CheckExtension("GL_ARB_spirv_extensions");
}

bool HasShader4()
{
    return CheckExtension("GL_EXT_gpu_shader4");
}

bool CheckGLError(bool print)
{
    GLenum error = glGetError();
    if (error == GL_NO_ERROR)
        return false;
    for (int drained = 0; error != GL_NO_ERROR && drained < kMaxDrainedErrors; ++drained)
    {
        if (print)
            Print(PRINT_GL, "%s", QX::Detail::GLErrorName(error));
        error = glGetError();
    }
    return true;
}

void SetConsoleColor(int a, int b)
{
    const unsigned int attribute = (static_cast<unsigned int>(b) << 8 | static_cast<unsigned int>(a)) & 0xFFFFu;
    if (!isatty(STDOUT_FILENO))
        return;
    std::fputs(QX::Detail::ConsoleColorEscape(attribute).c_str(), stdout);
    std::fflush(stdout);
}

namespace QX
{
bool HasCurrentGLContext()
{
    return glXGetCurrentContext() != nullptr;
}

namespace Detail
{
const char* GLErrorName(unsigned int code)
{
    switch (code)
    {
        case 0x0500: return "GL_INVALID_ENUM";
        case 0x0501: return "GL_INVALID_VALUE";
        case 0x0502: return "GL_INVALID_OPERATION";
        case 0x0503: return "GL_STACK_OVERFLOW";
        case 0x0504: return "GL_STACK_UNDERFLOW";
        case 0x0505: return "GL_OUT_OF_MEMORY";
        case 0x0506: return "GL_INVALID_FRAMEBUFFER_OPERATION";
        case 0x0507: return "GL_CONTEXT_LOST";
        default: return "Unknown error";
    }
}

std::string ConsoleColorEscape(unsigned int attribute)
{
    // Console colours are blue, green, red bits; terminal colours number
    // red, green, blue.
    auto colour = [](unsigned int bits) { return ((bits & 4) ? 1 : 0) | ((bits & 2) ? 2 : 0) | ((bits & 1) ? 4 : 0); };
    const unsigned int foreground = attribute & 0xF;
    const unsigned int background = (attribute >> 4) & 0xF;
    std::string escape = "\x1b[0";
    escape += ";" + std::to_string(((foreground & 8) ? 90 : 30) + colour(foreground));
    escape += ";" + std::to_string(((background & 8) ? 100 : 40) + colour(background));
    if (attribute & 0x4000)
        escape += ";7";
    if (attribute & 0x8000)
        escape += ";4";
    return escape + "m";
}
} // namespace Detail
} // namespace QX
