#pragma once

// The studio podium. Only what the engine calls so far.
class Podium
{
public:
    bool GetIsEnabled() const
    {
        // pending: podium
        return false;
    }
    void SetIsEnabled(bool)
    {
        // pending: podium
    }
};
