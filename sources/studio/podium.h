#pragma once

namespace QX
{
class RenderList;
}

// The presenter's podium. Only what the engine calls so far.
class Podium
{
public:
    void Update(float)
    {
        // pending: studio
    }

    bool GetIsEnabled() const
    {
        // pending: studio
        return false;
    }

    void SetIsEnabled(bool)
    {
        // pending: studio
    }

    void Draw(QX::RenderList&)
    {
        // pending: studio
    }
};
