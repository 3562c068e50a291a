#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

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

    // The hands' world poses, for the podium's own grab handling.
    void SetPrimaryHandPosition(const glm::vec3&)
    {
        // pending: studio
    }
    void SetPrimaryHandMatrix(const glm::mat4&)
    {
        // pending: studio
    }
    void SetSecondaryHandPosition(const glm::vec3&)
    {
        // pending: studio
    }
    void SetSecondaryHandMatrix(const glm::mat4&)
    {
        // pending: studio
    }
};
