#pragma once

// The OpenGL test fixture: a hidden window with the engine's kind of context
// (OpenGL 4.5, compatibility profile) made current on the calling thread, and
// read-backs of what was drawn, top row first, that a python check script can
// load with numpy. Tests that use it carry the CTest label "gl" and run under
// Xvfb (Mesa's llvmpipe).

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testsupport.h"

struct GLFWwindow;

namespace OrvTest
{
class GLContext
{
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    // A failure to make the window is reported by Valid, so a test can
    // ASSERT on it. No program is current in the new context, and
    // QX::s_currentProgram says so.
    explicit GLContext(int width = kWidth, int height = kHeight);
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    bool Valid() const { return m_window != nullptr; }
    GLFWwindow* Window() const { return m_window; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    GLFWwindow* m_window = nullptr;
    int m_width = 0;
    int m_height = 0;
};

// A test with a fresh context of its own, current while it runs.
class GLTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_context.Valid()); }
    GLContext m_context;
};

// The process's one context, made on first use, current again at every call
// and kept to the end of the process: for tests of caches whose GL objects
// outlive a test (the shader and texture managers).
GLContext& SharedGLContext();

// Pixels of a read-back, rows top first, channels interleaved.
template <typename T>
struct Pixels
{
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<T> data;

    T At(int x, int y, int channel = 0) const
    {
        return data[(static_cast<size_t>(y) * width + x) * channels + channel];
    }
};

// From the frame buffer bound for reading, the rectangle whose lower-left
// corner is (x, y) in GL's window coordinates.
Pixels<uint8_t> ReadRGBA(int x, int y, int width, int height);
// channels 1 (red), 2 (red, green) or 4 (RGBA).
Pixels<float> ReadFloat(int x, int y, int width, int height, int channels = 1);
Pixels<float> ReadDepth(int x, int y, int width, int height);

// A level of the texture bound to target on the active unit (a cube map face
// target for one face), as RGBA bytes in the order they were uploaded: row 0
// of the texture first, as row 0 of an image file.
Pixels<uint8_t> ReadTextureRGBA(unsigned int target, int level);

// Writes the pixels as a numpy .npy file: shape (height, width, channels),
// uint8 or little-endian float32.
void WriteNpy(const std::string& path, const Pixels<uint8_t>& pixels);
void WriteNpy(const std::string& path, const Pixels<float>& pixels);

// Runs a python check script (its text) with the read-back's .npy path as
// the first argument, then the other arguments. The script prints what it
// found and exits with a nonzero status when the check fails.
ProcessResult CheckPixels(const std::string& script, const Pixels<uint8_t>& pixels,
                          const std::vector<std::string>& args = {});
ProcessResult CheckPixels(const std::string& script, const Pixels<float>& pixels,
                          const std::vector<std::string>& args = {});
} // namespace OrvTest
