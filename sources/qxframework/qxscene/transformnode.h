#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace QX
{
// A pose in the user's tracked space (a hand, a held tool): an orientation
// matrix and a position, which the VR world transform brings into the world.
struct TransformNode
{
    glm::mat4 localMatrix{1.0f};
    glm::vec3 localPosition{0.0f};
};
} // namespace QX
