#pragma once

// The hand-held tablet with its statistics tabs. Only what the engine calls
// so far.
class Tablet
{
public:
    bool IsVisible() const
    {
        // pending: virtualdisplay
        return false;
    }
    void Update(float)
    {
        // pending: virtualdisplay
    }
    void PreRender()
    {
        // pending: virtualdisplay
    }
    void Draw()
    {
        // pending: virtualdisplay
    }
};
