#include "menustates/istate.h"

#include "configsettings/configmanager.h"
#include "engine/core.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "menustates/panelaccess.h"
#include "qxframework/qxgui/guielement.h"
#include "qxframework/qxgui/inputmanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace
{
using PanelAccess::kFrontStateMask;

constexpr int kKeyFrameTrack = 1;
} // namespace

void UpdateCurrentKeyFrame(Core* core)
{
    KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
    if (!keyFrames || !keyFrames->GetAreKeyFramesActive())
        return;
    const std::pair<int, int> time = keyFrames->GetKeyFrameTime(kKeyFrameTrack);
    if (time == std::make_pair(-1, -1))
        return;
    if (std::shared_ptr<ITrack> track = keyFrames->GetKeyFrameTrack(kKeyFrameTrack))
        track->AddKeyFrame(time.first, time.second, false);
}

IState::IState(MenuStateMachine* machine) : m_machine(machine) {}

IState::~IState() = default;

Core* IState::GetCore() const
{
    return m_machine->GetCore();
}

VoxelProject* IState::GetCurrentProject() const
{
    Core* core = GetCore();
    return core ? core->GetCurrentProject() : nullptr;
}

QX::EventManager* IState::GetEventManager() const
{
    return m_machine->GetEventManager();
}

InputManager* IState::GetInputManager() const
{
    return m_machine->GetInputManager();
}

void IState::OnPause()
{
    m_isBlocked = true;
    if (m_root)
        m_root->UnregisterEvents();
    if (InputManager* input = GetInputManager())
        input->SetBindingsBlocked(dynamic_cast<const void*>(this), true);
}

void IState::OnResume()
{
    m_isBlocked = false;
    if (m_root && GetEventManager())
        m_root->RegisterEvents(GetEventManager(), kFrontStateMask);
    if (InputManager* input = GetInputManager())
        input->SetBindingsBlocked(dynamic_cast<const void*>(this), false);
}

void IdleMenuState::OnCloseRequested()
{
    if (ConfigManager::GetBoolVariable("demoMode"))
        return;
    if (VirtualDisplay* display = m_machine->GetVirtualDisplay())
        display->ResetPosition(false, false);
}
