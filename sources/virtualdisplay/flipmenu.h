#pragma once

namespace QX
{
class RenderList;
}

// The menu flipped open on the hand. Only what the engine calls so far.
class FlipMenu
{
public:
    void Update(float)
    {
        // pending: virtualdisplay
    }

    void Draw(QX::RenderList&)
    {
        // pending: virtualdisplay
    }
};
