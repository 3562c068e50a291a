/*
 * Keeps each direction's name, element suffix and touchpad vector in one table, which the lookup
 * functions index or search. Values outside the table, None among them, fall back to "None" or a
 * zero vector instead of being read.
 */
#include "toolchain/components/radialmenu/radialdirection.h"

namespace
{
struct DirectionRow
{
    const char* name;
    const char* suffix;
    glm::vec2 touchpad;
};

// The row number is the enum value, so rows must stay in the order of RadialDirection::Value;
// None, 9, has no row.
const DirectionRow kDirections[] = {
    {"Up", "_up", glm::vec2(0.0f, 1.0f)},
    {"Down", "_down", glm::vec2(0.0f, -1.0f)},
    {"Left", "_left", glm::vec2(-1.0f, 0.0f)},
    {"Right", "_right", glm::vec2(1.0f, 0.0f)},
    {"UpLeft", "_upLeft", glm::vec2(-0.55f, 1.0f)},
    {"UpRight", "_upRight", glm::vec2(0.55f, 1.0f)},
    {"DownLeft", "_downLeft", glm::vec2(-0.55f, -1.0f)},
    {"DownRight", "_downRight", glm::vec2(0.55f, -1.0f)},
    {"Center", "_center", glm::vec2(0.0f)},
};
constexpr int kDirectionCount = sizeof(kDirections) / sizeof(kDirections[0]);

bool Known(int direction)
{
    return direction >= 0 && direction < kDirectionCount;
}
} // namespace

std::string RadialDirectionName(int direction)
{
    return Known(direction) ? kDirections[direction].name : "None";
}

int RadialDirectionFromSuffix(const std::string& suffix)
{
    for (int direction = 0; direction < kDirectionCount; ++direction)
        if (suffix == kDirections[direction].suffix)
            return direction;
    return RadialDirection::None;
}

glm::vec2 RadialDirectionVector2D(int direction)
{
    return Known(direction) ? kDirections[direction].touchpad : glm::vec2(0.0f);
}

glm::vec3 RadialDirectionVector3D(int direction)
{
    // The menu plane's "up" is -z.
    const glm::vec2 v = RadialDirectionVector2D(direction);
    // UpLeft, (-0.55, 1) on the touchpad, becomes (-0.55, 0, -1) here.
    return glm::vec3(v.x, 0.0f, -v.y);
}
