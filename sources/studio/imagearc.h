#pragma once

// Images arranged on an arc around the user. Only what the engine calls so far.
class ImageArc
{
public:
    void Update(float)
    {
        // pending: studio
    }
};
