#pragma once

#include <glm/vec3.hpp>

// Images arranged on an arc around the user. Only what the engine calls so far.
class ImageArc
{
public:
    void Update(float)
    {
        // pending: studio
    }

    // The hand whose trigger went down, and where, in the world.
    void SetPressingHand(bool /*primary*/)
    {
        // pending: studio
    }
    void SetPressPoint(const glm::vec3&)
    {
        // pending: studio
    }
    void SetPrimaryHandPosition(const glm::vec3&)
    {
        // pending: studio
    }
    void SetSecondaryHandPosition(const glm::vec3&)
    {
        // pending: studio
    }
};
