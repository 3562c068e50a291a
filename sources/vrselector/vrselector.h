#pragma once

// The window in which the user chooses the display mode. Only what the engine
// calls so far.
class VRSelector
{
public:
    bool GetFullscreen() const
    {
        // pending: vrselector
        return false;
    }
    void SetFullscreen(bool)
    {
        // pending: vrselector
    }
    bool GetIsHidden() const
    {
        // pending: vrselector
        return false;
    }
    void SetIsHidden(bool)
    {
        // pending: vrselector
    }
    bool ShouldUseVirtualDisplay() const
    {
        // pending: vrselector
        return false;
    }
};
