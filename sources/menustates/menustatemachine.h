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
};
