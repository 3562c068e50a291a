#pragma once

// The watch on the secondary hand. Only what the engine calls so far.
class Wristwatch
{
public:
    void Update(float)
    {
        // pending: virtualdisplay
    }

    void Draw()
    {
        // pending: virtualdisplay
    }
};
