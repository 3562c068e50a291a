#pragma once

#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

// The directions of a radial menu. Center: open, nothing picked; None:
// closed.
enum RadialDirection
{
    RADIAL_UP = 0,
    RADIAL_DOWN = 1,
    RADIAL_LEFT = 2,
    RADIAL_RIGHT = 3,
    RADIAL_UP_LEFT = 4,
    RADIAL_UP_RIGHT = 5,
    RADIAL_DOWN_LEFT = 6,
    RADIAL_DOWN_RIGHT = 7,
    RADIAL_CENTER = 8,
    RADIAL_NONE = 9,
};

// When an action of a direction runs.
enum RadialEventKind
{
    // Once as the selection moves onto the direction.
    RADIAL_ENTER = 0,
    // Once as it moves off, on touchpad untouch, and when the menu opens.
    RADIAL_LEAVE = 1,
    // Once as the menu closes with the direction selected.
    RADIAL_SELECT = 2,
    // Every frame while open with the direction selected.
    RADIAL_HOVER = 3,
};

// "Up" ... "DownRight", "Center"; "None" for any other value.
ORV_API std::string RadialDirectionName(int direction);
// The direction whose element suffix ("_up", "_upLeft", "_center", ...) is
// the whole text; None otherwise.
ORV_API int RadialDirectionFromSuffix(const std::string& suffix);
// On the touchpad (x right, y up); the diagonals are (+-0.55, +-1), not
// normalised. Zero for Center, None and other values.
ORV_API glm::vec2 RadialDirectionVector2D(int direction);
// In the menu's plane (x right, z down).
ORV_API glm::vec3 RadialDirectionVector3D(int direction);
