#pragma once

#include <cstdint>

// What a host tells a GUI tree about the target it lays the tree out for.
// Every host passes halfHeight 1, so a root is 2 units high and 2 x aspect
// units wide, centred on the origin.
struct GUILayoutContext
{
    // Half the height of the root area in GUI units.
    float halfHeight = 1.0f;
    // Target width / height.
    float aspect = 1.0f;
    int32_t widthPixels = 0;
    int32_t heightPixels = 0;
    // How many "pt" one pixel holds: 1 (pt means pixels), 72 / dpi
    // (typographic points) or 0.5.
    float pointsPerPixelX = 1.0f;
    float pointsPerPixelY = 1.0f;
};
