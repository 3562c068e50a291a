#include "qxframework/qxvr/desktopvr.h"

#include <algorithm>

#include <epoxy/gl.h>

#include "configsettings/configmanager.h"

void NullController::SetPosition(const glm::vec3& position)
{
    m_position = position;
}

void NullController::SetOrientation(const glm::mat4& orientation)
{
    m_orientation = orientation;
}

std::vector<std::pair<float, float>> NullController::GetAxes() const
{
    return {};
}

std::vector<int> NullController::GetButtons() const
{
    return {};
}

void NullController::Vibrate(float, int) {}

DesktopVRDevice::DesktopVRDevice()
{
    m_frameBuffer.SetSRGB(true);
    m_frameBuffer.SetDepthStencil(true);
}

bool DesktopVRDevice::Init(int width, int height)
{
    m_sizes.m_framebufferWidth = width;
    m_sizes.m_framebufferHeight = height;
    m_sizes.m_windowWidth = width;
    m_sizes.m_windowHeight = height;
    // Another Init makes the next PollEvents hand out a new pair of controllers.
    m_controllersSent = false;
    m_multisampled = ConfigManager::GetBoolVariable("MSAA");
    return true;
}

bool DesktopVRDevice::IsAvailable()
{
    return true;
}

bool DesktopVRDevice::CreateFramebuffers()
{
    // Read again here because the setting may have changed since Init, and Resize relies on this
    // flag to match the buffer.
    m_multisampled = ConfigManager::GetBoolVariable("MSAA");
    // At least one pixel each way, since a buffer can be asked for while the stored size is still
    // 0.
    const int width = std::max(1, m_sizes.m_framebufferWidth);
    const int height = std::max(1, m_sizes.m_framebufferHeight);
    if (m_multisampled)
        return m_frameBuffer.CreateMultisample(width, height, true, true, true, true) == 0;
    return m_frameBuffer.Create(width, height, true, true, true, true) == 0;
}

// The eye is ignored: one buffer, and so one depth texture, serves both.
unsigned DesktopVRDevice::GetEyeDepthTexture(int)
{
    if (!m_frameBuffer.GetDepthTexture())
        CreateFramebuffers();
    return m_frameBuffer.GetDepthTexture()->name;
}

void DesktopVRDevice::Resize(const QX::ScreenBufferSizes& sizes)
{
    // The window size is taken even when the frame-buffer size is rejected below.
    m_sizes.m_windowWidth = sizes.m_windowWidth;
    m_sizes.m_windowHeight = sizes.m_windowHeight;
    if (sizes.m_framebufferWidth <= 0 || sizes.m_framebufferHeight <= 0)
        return;
    m_sizes.m_framebufferWidth = sizes.m_framebufferWidth;
    m_sizes.m_framebufferHeight = sizes.m_framebufferHeight;
    // Before the first creation the stored size is all there is to change.
    if (!m_frameBuffer.GetDepthTexture())
        return;
    // Goes by how the buffer was made, not by the current setting; a changed setting is
    // RefreshMSAA's business.
    if (m_multisampled)
        m_frameBuffer.ResizeMultisample(m_sizes.m_framebufferWidth, m_sizes.m_framebufferHeight);
    else
        m_frameBuffer.Resize(m_sizes.m_framebufferWidth, m_sizes.m_framebufferHeight);
}

void DesktopVRDevice::RefreshMSAA()
{
    const bool msaa = ConfigManager::GetBoolVariable("MSAA");
    // Without a change the buffer is left alone, so calling this often costs no more than reading
    // the setting.
    if (msaa == m_multisampled)
        return;
    m_multisampled = msaa;
    if (m_frameBuffer.GetDepthTexture())
        m_frameBuffer.Recreate(msaa);
}

bool DesktopVRDevice::UsesMultisampling()
{
    // Answers from the setting itself, so it can differ from IsMultisampled until RefreshMSAA or
    // CreateFramebuffers has run.
    return ConfigManager::GetBoolVariable("MSAA");
}

void DesktopVRDevice::BindDrawTarget()
{
    BindFrameBuffer();
}

void DesktopVRDevice::BindFrameBuffer()
{
    if (!m_frameBuffer.GetDepthTexture())
        CreateFramebuffers();
    m_frameBuffer.Bind();
}

void DesktopVRDevice::PollEvents(VRDeviceListener* listener)
{
    // A call without a listener does not use up the one handover.
    if (!listener || m_controllersSent)
        return;
    m_controllersSent = true;
    const VRControllerPtr right = std::make_shared<NullController>("right_controller", 1);
    const VRControllerPtr left = std::make_shared<NullController>("left_controller", 0);
    listener->SetControllers(m_devices, right, left);
}

VRControllerList DesktopVRDevice::GetDevices()
{
    return m_devices;
}

glm::vec3 DesktopVRDevice::GetHeadPosition()
{
    return glm::vec3(0.0f);
}

void DesktopVRDevice::Update(float) {}

int DesktopVRDevice::GetTrackingSpace()
{
    return 1;
}

int DesktopVRDevice::GetHardwareType()
{
    return VR_HARDWARE_NONE;
}

float DesktopVRDevice::GetAspect() const
{
    if (m_sizes.m_framebufferWidth <= 0 || m_sizes.m_framebufferHeight <= 0)
        return 1.0f;
    // Converted before dividing, as integers would turn 1920 / 1080 into 1.
    return static_cast<float>(m_sizes.m_framebufferWidth) / static_cast<float>(m_sizes.m_framebufferHeight);
}

void DesktopVRDevice::BlitToWindow(int width, int height)
{
    if (!m_frameBuffer.GetDepthTexture())
        return;
    m_frameBuffer.BindForRead();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Both rectangles are the same, so pixels are copied one to one without scaling; GL also
    // requires equal sizes when it reads from a multisampled buffer.
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}
