/*
 * Presents the scene through one fixed eye: BeginEye fills in the view and binds the frame buffer,
 * and ending the eye copies the picture to the window.
 */
#include "qxframework/qxvr/nullvr.h"

#include "logging/logging.h"

NullVR::NullVR()
{
    Print(PRINT_INFO, "Creating NullVR");
}

NullVR::~NullVR()
{
    Print(PRINT_INFO, "Exiting NullVR");
}

void NullVR::BeginEye(int, EyeView& view)
{
    view.width = m_sizes.m_framebufferWidth;
    view.height = m_sizes.m_framebufferHeight;
    view.orientation = glm::mat4(1.0f);
    view.position = glm::vec3(0.0f);
    view.tangentUp = k_tangentUp;
    view.tangentDown = k_tangentUp;
    // The sideways tangents follow the aspect: at 16:9 they are 1.78 x 0.838, about 1.49.
    view.tangentLeft = GetAspect() * k_tangentUp;
    view.tangentRight = view.tangentLeft;
    BindFrameBuffer();
}

void NullVR::EndEye(int)
{
    BlitToWindow(m_sizes.m_framebufferWidth, m_sizes.m_framebufferHeight);
}

void NullVR::EndEyeMultisampled(int, int factor)
{
    BlitToWindow(m_sizes.m_framebufferWidth * factor, m_sizes.m_framebufferHeight * factor);
}

int NullVR::GetViewCount()
{
    return 1;
}

void NullVR::Submit(const QX::ScreenBufferSizes&) {}
