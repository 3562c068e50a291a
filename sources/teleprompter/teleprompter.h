#pragma once

// The presenter's scrolling script. Only what the engine calls so far.
class Teleprompter
{
public:
    void Update(float)
    {
        // pending: teleprompter
    }

    // Draws its panel into its own texture.
    void PreRender()
    {
        // pending: teleprompter
    }
};
