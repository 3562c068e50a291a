#pragma once

// Previews of cloud projects. Only what the engine calls so far.
class Preview
{
public:
    void Update(float)
    {
        // pending: cloud
    }
};
