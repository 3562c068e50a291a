/*
 * Creates a hidden OpenGL window for tests, copies drawn or texture pixels back to memory, and
 * hands them to Python scripts for checking. A GLContext must be valid and current before any
 * read-back, since the read functions act on whatever context and buffers are bound. Frame buffer
 * reads go through Read, which flips the rows to top first. CheckPixels saves such a result as a
 * .npy file in the scratch directory and runs the script on it.
 */
#include "common/glfixture.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "qxframework/qxgl/glcontext.h"
#include "qxframework/qxshader/qxshader.h"

namespace OrvTest
{
namespace
{
void ReportGlfwError(int code, const char* text)
{
    std::fprintf(stderr, "GLFW error 0x%x: %s\n", code, text ? text : "");
}
} // namespace

GLContext::GLContext(int width, int height) : m_width(width), m_height(height)
{
    // Set before glfwInit, which GLFW allows, so that failed initialisation is printed too.
    glfwSetErrorCallback(ReportGlfwError);
    // The X server refuses a rare connection (about one in several hundred
    // under load); one more try gets through.
    bool initialised = false;
    // Up to three attempts with 50 ms before the second and third, so a lasting failure costs
    // about 100 ms of waiting.
    for (int attempt = 0; attempt < 3 && !initialised; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        initialised = glfwInit() == GLFW_TRUE;
    }
    if (!initialised)
        return;
    // Hints persist between windows in GLFW, so they are reset before this window's own are set.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 5);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_COMPAT_PROFILE);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    glfwWindowHint(GLFW_STENCIL_BITS, 8);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    m_window = glfwCreateWindow(width, height, "test", nullptr, nullptr);
    if (!m_window)
    {
        // GLFW is shut down here because the destructor does nothing when m_window is null.
        glfwTerminate();
        return;
    }
    glfwMakeContextCurrent(m_window);
    glViewport(0, 0, width, height);
    QX::s_currentProgram = 0xFFFFFFFFu;
}

GLContext::~GLContext()
{
    if (!m_window)
        return;
    // The caches let go of what they made in this context, as when the
    // engine's driver ends its own.
    glfwMakeContextCurrent(m_window);
    QX::EndCurrentGLContext();
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(m_window);
    // glfwTerminate acts on the whole process and destroys any remaining windows, so no other
    // GLContext may still be in use here.
    glfwTerminate();
}

GLContext& SharedGLContext()
{
    // Never destroyed: the driver stays loaded to the end, so that the leak
    // checker can name (and pass over) what the driver keeps.
    static GLContext* s_context = new GLContext();
    // An invalid context is still returned, with nothing made current, so callers check Valid
    // first.
    if (s_context->Valid())
        glfwMakeContextCurrent(s_context->Window());
    return *s_context;
}

namespace
{
// GL delivers rows bottom first.
template <typename T>
void FlipRows(Pixels<T>& pixels)
{
    const size_t row = static_cast<size_t>(pixels.width) * pixels.channels;
    // Stopping at half the height keeps rows from being swapped back. With 5 rows, 0 and 4 then 1
    // and 3 trade places, and row 2 stays.
    for (int y = 0; y < pixels.height / 2; ++y)
        std::swap_ranges(pixels.data.begin() + y * row, pixels.data.begin() + (y + 1) * row,
                         pixels.data.begin() + (pixels.height - 1 - y) * row);
}

// The format must yield exactly the given number of channels and type must match T, because the
// buffer is sized from channels and T while GL writes by format and type.
template <typename T>
Pixels<T> Read(int x, int y, int width, int height, int channels, GLenum format, GLenum type)
{
    Pixels<T> pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.channels = channels;
    pixels.data.resize(static_cast<size_t>(width) * height * channels);
    // Rows are packed without padding, as Pixels::At expects. The setting stays in the context
    // afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, format, type, pixels.data.data());
    FlipRows(pixels);
    return pixels;
}

template <typename T>
void WritePixelsNpy(const std::string& path, const Pixels<T>& pixels, const char* descr)
{
    std::string header = std::string("{'descr': '") + descr + "', 'fortran_order': False, 'shape': (" +
                         std::to_string(pixels.height) + ", " + std::to_string(pixels.width) + ", " +
                         std::to_string(pixels.channels) + "), }";
    // Magic, version 1.0, header length; the header is padded with spaces to
    // a multiple of 64 bytes and ends in a line break.
    const size_t total = 10 + header.size() + 1;
    // The outer modulo adds nothing when the total is already a multiple of 64. For 320 by 240
    // RGBA bytes the text is 66 long, so the total is 77, 51 spaces are added and the data starts
    // at byte 128.
    header.append((64 - total % 64) % 64, ' ');
    header += '\n';
    std::string bytes = "\x93NUMPY";
    bytes += '\x01';
    // Appended as a char, since a string literal would end at the zero and add nothing.
    bytes += '\x00';
    // The length is a 16-bit value, low byte first, and counts the padding and line break.
    bytes += static_cast<char>(header.size() & 0xFF);
    bytes += static_cast<char>(header.size() >> 8);
    bytes += header;
    bytes.append(reinterpret_cast<const char*>(pixels.data.data()), pixels.data.size() * sizeof(T));
    WriteFile(path, bytes);
}

template <typename T>
ProcessResult CheckWith(const std::string& script, const Pixels<T>& pixels, const std::vector<std::string>& args)
{
    static int s_counter = 0;
    const std::string path = ScratchRoot() + "/readback-" + std::to_string(++s_counter) + ".npy";
    WriteNpy(path, pixels);
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    return RunPython(script, all);
}

GLenum FormatOf(int channels)
{
    switch (channels)
    {
        case 1: return GL_RED;
        case 2: return GL_RG;
        case 3: return GL_RGB;
        default: return GL_RGBA;
    }
}
} // namespace

Pixels<uint8_t> ReadRGBA(int x, int y, int width, int height)
{
    return Read<uint8_t>(x, y, width, height, 4, GL_RGBA, GL_UNSIGNED_BYTE);
}

Pixels<float> ReadFloat(int x, int y, int width, int height, int channels)
{
    return Read<float>(x, y, width, height, channels, FormatOf(channels), GL_FLOAT);
}

Pixels<float> ReadDepth(int x, int y, int width, int height)
{
    return Read<float>(x, y, width, height, 1, GL_DEPTH_COMPONENT, GL_FLOAT);
}

Pixels<uint8_t> ReadTextureRGBA(unsigned int target, int level)
{
    Pixels<uint8_t> pixels;
    pixels.channels = 4;
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_WIDTH, &pixels.width);
    glGetTexLevelParameteriv(target, level, GL_TEXTURE_HEIGHT, &pixels.height);
    pixels.data.resize(static_cast<size_t>(pixels.width) * pixels.height * 4);
    // No flip follows, because glGetTexImage returns the rows in upload order.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data.data());
    return pixels;
}

void WriteNpy(const std::string& path, const Pixels<uint8_t>& pixels)
{
    WritePixelsNpy(path, pixels, "|u1");
}

void WriteNpy(const std::string& path, const Pixels<float>& pixels)
{
    WritePixelsNpy(path, pixels, "<f4");
}

ProcessResult CheckPixels(const std::string& script, const Pixels<uint8_t>& pixels,
                          const std::vector<std::string>& args)
{
    return CheckWith(script, pixels, args);
}

ProcessResult CheckPixels(const std::string& script, const Pixels<float>& pixels, const std::vector<std::string>& args)
{
    return CheckWith(script, pixels, args);
}
} // namespace OrvTest
