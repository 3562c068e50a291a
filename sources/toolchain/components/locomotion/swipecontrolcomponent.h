#pragma once

#include "toolchain/toolcomponent.h"

// Moves and turns the user with swipes on the touchpad or the stick.
class ORV_API SwipeControlComponent : public ToolComponent
{
public:
    explicit SwipeControlComponent(Tool* tool);
    ~SwipeControlComponent() override;

    // The active locomotion scheme reads a thumbstick (not a touchpad).
    virtual bool UsesThumbstick()
    {
        // pending: toolchain/components
        return false;
    }
    // Ends the swipe gesture in progress: another component used the stick.
    void CancelSwipe()
    {
        // pending: toolchain/components
    }
};
