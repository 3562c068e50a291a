#pragma once

#include "engine/screenbuffersizes.h"

class Core;
class VirtualDisplay;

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
