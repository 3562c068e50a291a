#include "vrselector/vrselector.h"

#include <GLFW/glfw3.h>

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "qxframework/qxvr/anaglyphvr.h"
#include "qxframework/qxvr/nullvr.h"

VRSelector::VRSelector(Core* core) : m_core(core) {}

VRSelector::~VRSelector() = default;

void VRSelector::Init(QX::EventManager* events, MenuStateMachine* menus)
{
    m_events = events;
    m_menus = menus;
    CreateNullDevice();
    SetMessage(std::string(), false);
    m_state = VR_STATE_OFF;
}

bool VRSelector::ShouldUseVirtualDisplay() const
{
    return m_state == VR_STATE_OCULUS || m_state == VR_STATE_OPENVR;
}

bool VRSelector::ShouldUseHeadTrackedPointer() const
{
    return m_state == VR_STATE_OCULUS;
}

bool VRSelector::TrySetState(int state)
{
    switch (state)
    {
    case VR_STATE_OFF:
        SetMessage(std::string(), false);
        m_state = VR_STATE_OFF;
        CreateNullDevice();
        SetProjectsFoveated(ConfigManager::GetStringVariable("foveatedRendering") == "On");
        break;
    case VR_STATE_SELECT:
        SetMessage("Select VR device:", false);
        if (ShouldUseVirtualDisplay())
            CreateNullDevice();
        m_state = VR_STATE_SELECT;
        break;
    case VR_STATE_OCULUS:
        m_state = VR_STATE_SELECT;
        SetMessage("No oculus detected", true);
        CreateNullDevice();
        break;
    case VR_STATE_OPENVR:
        m_state = VR_STATE_SELECT;
        SetMessage("No HMD detected", true);
        CreateNullDevice();
        break;
    case VR_STATE_ANAGLYPH:
        CreateAnaglyphDevice();
        break;
    default:
        break;
    }
    // Headsets pace themselves; the window waits for the display.
    if (glfwGetCurrentContext())
        glfwSwapInterval(ShouldUseVirtualDisplay() ? 0 : 1);
    return m_state == state;
}

void VRSelector::CreateNullDevice()
{
    if (m_menus)
        m_menus->SetIsMenuOpen(false, true);
    m_device.reset();
    m_device = std::make_shared<NullVR>();
    m_device->Init(0, 0);
    if (KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr)
        keyFrames->ResetCameraTransformation();
}

void VRSelector::CreateAnaglyphDevice()
{
    if (m_menus)
        m_menus->SetIsMenuOpen(false, true);
    m_device.reset();
    m_device = std::make_shared<AnaglyphVR>(m_core);
    m_device->Init(0, 0);
    if (KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr)
        keyFrames->ResetCameraTransformation();
    SetMessage(std::string(), false);
    m_state = VR_STATE_ANAGLYPH;
}

void VRSelector::SetMessage(const std::string& message, bool red)
{
    m_message = message;
    m_messageRed = red;
}

void VRSelector::SetProjectsFoveated(bool foveated)
{
    if (!m_core)
        return;
    if (VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject()))
        project->SetFoveated(foveated);
    if (VoxelProject* attached = m_core->GetAttachedProject())
        attached->SetFoveated(foveated);
}
