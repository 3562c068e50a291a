#pragma once

#include <glm/mat4x4.hpp>

#include "qxframework/qxscene/scenerenderer.h"

// The users' avatar models. Only what the engine calls so far.
class AvatarManager : public QX::SceneRenderer
{
public:
    // How far the user's own avatar opens its mouth in menu previews (0 to 1).
    void SetMouthOpenOnMenu(float /*amount*/)
    {
        // pending: avatarmanager
    }

    void Render(const glm::mat4& /*projectionPrefix*/, const glm::mat4& /*model*/) override
    {
        // pending: avatarmanager
    }
};
