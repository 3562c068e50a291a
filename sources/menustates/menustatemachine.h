#pragma once

#include <cstdint>

#include "engine/screenbuffersizes.h"

class Core;
class VirtualDisplay;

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

// The stack of menu states. Only what the engine calls so far.
class MenuStateMachine
{
public:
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
    void OnTick(float, QX::Camera*)
    {
        // pending: menustates
    }
    void OnUIPreRender()
    {
        // pending: menustates
    }
    void OnNarratorUIPreRender()
    {
        // pending: menustates
    }
    void OnUIRender(QX::Camera*)
    {
        // pending: menustates
    }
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
};
