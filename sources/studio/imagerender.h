#pragma once

// The image display of the room. Only what the engine calls so far.
class ImageRender
{
public:
    void Update(float)
    {
        // pending: studio
    }
};
