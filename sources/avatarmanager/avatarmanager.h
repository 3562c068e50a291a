#pragma once

#include <glm/mat4x4.hpp>

#include "qxframework/qxscene/scenerenderer.h"

namespace QX
{
class Camera;
}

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
    void Update(float)
    {
        // pending: avatarmanager
    }
    bool HasUserAvatar(int) const
    {
        // pending: avatarmanager
        return false;
    }
    // Draws the user slot's avatar (-1: the local user).
    void Draw(QX::Camera*, int /*user*/, const glm::mat4& /*head*/, float /*amplitude*/, int /*emotion*/)
    {
        // pending: avatarmanager
    }
};
