#pragma once

#include <cstdint>
#include <memory>

#include "qxframework/qxexport.h"
#include "qxframework/qxgui/eventmanager.h"

class Core;
class GUIElement;
class InputManager;
class MenuStateMachine;
class Toolchain;
class VoxelProject;
namespace QX
{
class Camera;
}

// One menu on the machine's stack. States that take GUI actions also derive
// from QX::EventReceiver; they share the blocked flag of the virtual base
// with this class, so pausing a state mutes all its receivers at once.
class ORV_API IState : public virtual QX::EventReceiverBase
{
public:
    enum MenuID : uint8_t
    {
        IDLE = 0,
        MAIN_MENU = 1,
        CONFIG = 2,
        DENSE_VOXEL_ACTION = 3,
        COLOR_SWITCH = 4,
        TRANSFER_FUNCTION = 5,
        HELP = 6,
        PROJECT_VIEWER = 7,
        TOOL_SELECTION = 8,
        MULTIPLE_CHOICE = 10,
        SURVEY = 11,
    };

    explicit IState(MenuStateMachine* machine);
    // Deletes the root and lets go of the tool chain.
    virtual ~IState();
    IState(const IState&) = delete;
    IState& operator=(const IState&) = delete;

    virtual void OnEnter() = 0;
    virtual void OnExit() {}
    virtual void OnTick(float) {}
    // Blocks the state's receivers, takes its root off the event manager and
    // disables its key bindings.
    virtual void OnPause();
    // Undoes OnPause; the root comes back under mask 1.
    virtual void OnResume();
    virtual void OnUIPreRender() {}
    virtual void OnUIRender(QX::Camera*) {}
    virtual void OnNonUIRender(QX::Camera*) {}
    virtual bool WantsNonUIRender() const { return false; }
    virtual void OnCloseRequested() {}
    virtual bool IsProjectDependent() const { return false; }
    virtual void OnAction() {}
    virtual MenuID GetType() const { return IDLE; }
    virtual void SetToolchain(const std::shared_ptr<Toolchain>& toolchain) { m_toolchain = toolchain; }
    virtual void OnToolsChanged() {}

    Core* GetCore() const;
    VoxelProject* GetCurrentProject() const;
    QX::EventManager* GetEventManager() const;
    InputManager* GetInputManager() const;
    GUIElement* GetRoot() const { return m_root.get(); }
    MenuStateMachine* GetMachine() const { return m_machine; }

protected:
    // Null for states without GUI.
    std::unique_ptr<GUIElement> m_root;
    std::shared_ptr<Toolchain> m_toolchain;
    MenuStateMachine* m_machine;

    friend class MenuStateMachine;
};

// While key frames are active and the key-frame time of track 1 sits on a
// key frame, the world state is stored into that key frame again.
ORV_API void UpdateCurrentKeyFrame(Core* core);

// The bottom state while no project is open (also under the project
// viewer): no GUI.
class ORV_API IdleMenuState : public IState
{
public:
    explicit IdleMenuState(MenuStateMachine* machine) : IState(machine) {}
    void OnEnter() override {}
    // Recentres the main display unless the configuration is in demo mode.
    void OnCloseRequested() override;
};
