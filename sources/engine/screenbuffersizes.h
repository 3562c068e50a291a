#pragma once

#include <cstdint>

namespace QX
{
// Sizes of one output, in pixels: the frame buffer and the window it belongs to.
struct ScreenBufferSizes
{
    int32_t m_framebufferWidth = 0;
    int32_t m_framebufferHeight = 0;
    int32_t m_windowWidth = 0;
    int32_t m_windowHeight = 0;
};
} // namespace QX
