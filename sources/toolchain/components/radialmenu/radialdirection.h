#pragma once

#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

// The directions of a radial menu (values of an int). Center: open,
// nothing picked; None: closed.
struct RadialDirection
{
    enum Value
    {
        Up = 0,
        Down = 1,
        Left = 2,
        Right = 3,
        UpLeft = 4,
        UpRight = 5,
        DownLeft = 6,
        DownRight = 7,
        Center = 8,
        None = 9,
    };
};

// When an action of a direction runs (values of an int).
struct RadialEventKind
{
    enum Value
    {
        // Once as the selection moves onto the direction.
        Enter = 0,
        // Once as it moves off, on touchpad untouch, and when the menu opens.
        Leave = 1,
        // Once as the menu closes with the direction selected.
        Select = 2,
        // Every frame while open with the direction selected.
        Hover = 3,
    };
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
