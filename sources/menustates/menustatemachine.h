#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/screenbuffersizes.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxgui/basicevents.h"
#include "qxframework/qxgui/eventmanager.h"

class Core;
class GUIElement;
class VirtualDisplay;
namespace QX
{
class Texture;
}

namespace QX
{
class Camera;
class EventManager;
}

// The wrist menu's channel check boxes. Only what the engine calls so far.
class WristChannelToggles
{
public:
    void Refresh(Core*)
    {
        // pending: menustates
    }
};

// The bottom state while no project is open, and the one while a project is
// open; entering the viewer state makes a new current volume project. Only
// what the engine names so far.
class IdleMenuState
{
};
class ProjectViewerMenuState
{
};

// The visualisation menu state. Only what the engine calls so far.
class DenseVoxelActionMenuState
{
public:
    // Rebuilds the mask check boxes and channel sliders from the values of
    // render renderIndex.
    void BuildMaskAndSliderPanels(int /*renderIndex*/)
    {
        // pending: menustates
    }
};

// The stack of menu states and the prompt panel (view 7 of the main virtual
// display). Main thread only.
class ORV_API MenuStateMachine : public QX::EventReceiver<QX::BasicEvents::GUIAction>
{
public:
    // Takes the event manager and the main virtual display from the Core (may
    // be null: nothing is shown then) and listens to every GUI action.
    explicit MenuStateMachine(Core* core = nullptr);
    ~MenuStateMachine() override;
    MenuStateMachine(const MenuStateMachine&) = delete;
    MenuStateMachine& operator=(const MenuStateMachine&) = delete;

    // Loads "Prompt.xml" onto view 7 with the texts and up to three option
    // buttons; a button shows only when its callback is set. False, and
    // nothing changes, while view 7 is visible: a prompt never replaces a
    // shown one.
    bool ShowPrompt(const std::string& label, const std::string& title, const std::string& option1Text,
                    const std::string& option2Text, const std::string& option3Text,
                    const std::function<void()>& option1, const std::function<void()>& option2,
                    const std::function<void()>& option3, const std::shared_ptr<QX::Texture>& icon = nullptr);
    // The prompt's GUI tree (null before the first prompt); the machine owns
    // it.
    GUIElement* GetPromptRoot() const { return m_promptRoot.get(); }

    // "promptOption1" to "promptOption3": hide view 7, then run the option's
    // callback from the task pool's main-thread list.
    void OnEvent(const QX::BasicEvents::GUIAction& event) override;

    bool IsMenuOpen() const
    {
        // pending: menustates
        return false;
    }
    void PopState()
    {
        // pending: menustates
    }
    void SetIsMenuOpen(bool, bool)
    {
        // pending: menustates
    }
    // Pops states down to the base state (the project viewer with a project,
    // else the idle state).
    void PopToBase()
    {
        // pending: menustates
    }
    // Gives the hand the tool of that name.
    void SetTool(int, const std::string&)
    {
        // pending: menustates
    }
    void Reset()
    {
        // pending: menustates
    }
    void UpdateScreenSize(const QX::ScreenBufferSizes&)
    {
        // pending: menustates
    }
    // The tool menus rebuild which tools they hide.
    void SetAreHiddenToolsDirty(bool)
    {
        // pending: menustates
    }
    // The wrist menu's channel check boxes; null while there is no wrist
    // menu.
    WristChannelToggles* GetWristChannelToggles() const
    {
        // pending: menustates
        return nullptr;
    }
    void ToolListClosed()
    {
        // pending: menustates
    }
    void SetNarratorVirtualDisplay(VirtualDisplay*)
    {
        // pending: menustates
    }
    // Follows the shared narration menu: open flag in the low byte, holder slot in the high byte.
    void UpdateNarrationMenuState(uint16_t)
    {
        // pending: menustates
    }
    // Per frame: lays the prompt out on view 7 while it shows, deletes the
    // prompt tree a newer prompt replaced, and hides a timed prompt whose
    // time ran out.
    void OnTick(float dt, QX::Camera* camera);
    // Draws the prompt into view 7's frame buffer while it shows, with the
    // cursor.
    void OnUIPreRender();
    void OnNarratorUIPreRender()
    {
        // pending: menustates
    }
    // Per eye: the main display with its panels while a menu is open, else
    // with what is held at hand (the prompt among it), then the front state.
    void OnUIRender(QX::Camera* camera);
    void OnNarratorUIRender(QX::Camera*)
    {
        // pending: menustates
    }
    void OnNonUIRender(QX::Camera*)
    {
        // pending: menustates
    }
    // Pushes a state of the type (0 idle, 1 main menu, 6 help).
    void PushState(int /*type*/)
    {
        // pending: menustates
    }
    // Makes a new state of type T the front state and returns it.
    template <class T>
    T* PushState()
    {
        // pending: menustates
        return nullptr;
    }
    // Whether the front state is the project viewer state.
    bool IsProjectViewerState() const
    {
        // pending: menustates
        return false;
    }
    // Rebuilds the menus that depend on the current project's channels.
    void ReloadProjectDependentMenus(int /*channels*/)
    {
        // pending: menustates
    }
    // The menus' own virtual display.
    VirtualDisplay* GetVirtualDisplay() const
    {
        // pending: menustates
        return nullptr;
    }
    // The machine's own GUI event manager; null while there is none.
    QX::EventManager* GetEventManager() const
    {
        // pending: menustates
        return nullptr;
    }
    // Rebuilds the wrist menu for the channels and the second project.
    void ReloadWristMenu(int /*channels*/, bool /*attached*/)
    {
        // pending: menustates
    }
    // The narrator's menu is rebuilt on its next update.
    void SetShouldRegenerateNarratorMenu()
    {
        // pending: menustates
    }
    // Whether the front state is of the given type (5: the transfer-function
    // menu).
    bool IsGivenState(int /*type*/) const
    {
        // pending: menustates
        return false;
    }
    // Whether the front state is the project's base state.
    bool IsProjectBaseState() const
    {
        // pending: menustates
        return false;
    }
    // The front state as the visualisation menu; null when it is another.
    DenseVoxelActionMenuState* GetDenseVoxelActionMenuState() const
    {
        // pending: menustates
        return nullptr;
    }

private:
    // The states' and panels' share of OnTick and OnUIPreRender, before and
    // after the prompt's.
    void TickStates(float, QX::Camera*)
    {
        // pending: menustates
    }
    void TickViewerPodium(float)
    {
        // pending: menustates
    }
    void PreRenderPanels()
    {
        // pending: menustates
    }
    void PreRenderToolListAndPodium()
    {
        // pending: menustates
    }
    void RenderFrontState(QX::Camera*)
    {
        // pending: menustates
    }

    Core* m_core = nullptr;
    QX::EventManager* m_eventManager = nullptr;
    VirtualDisplay* m_virtualDisplay = nullptr;
    std::unique_ptr<GUIElement> m_promptRoot;
    // The tree a new prompt replaced: the button that opened the new prompt
    // may belong to it, so it lives until the prompt after.
    std::unique_ptr<GUIElement> m_oldPromptRoot;
    float m_promptTimeLeft = -1.0f;
    std::function<void()> m_promptOption1Callback;
    std::function<void()> m_promptOption2Callback;
    std::function<void()> m_promptOption3Callback;
};
