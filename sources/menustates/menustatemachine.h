#pragma once

#include "engine/screenbuffersizes.h"

class VirtualDisplay;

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
    void ToolListClosed()
    {
        // pending: menustates
    }
    void SetNarratorVirtualDisplay(VirtualDisplay*)
    {
        // pending: menustates
    }
};
