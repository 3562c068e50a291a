#pragma once

#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

// The shared layout constants of the VR menus: fixed values that the virtual
// display and the menus size and place their panels with (heights are half
// heights in metres, width multipliers scale the display's half-angle).
namespace Constants
{
ORV_API extern const float navigationBarHeight;
ORV_API extern const float navigationBarWidthMul;
ORV_API extern const float toolbarHeight;
ORV_API extern const float toolbarWidthMul;
ORV_API extern const float toolmenuAngle;
ORV_API extern const float toolmenuHeightNormal;
ORV_API extern const float toolmenuWidthMulNormal;
ORV_API extern const float toolmenuHeightDedicated;
ORV_API extern const float viewerPodiumHeight;
ORV_API extern const float viewerPodiumWidthMul;
ORV_API extern const float confirmationPromptHeight;
ORV_API extern const float confirmationPromptWidthMul;
ORV_API extern const glm::vec3 wristmenu_offset;
ORV_API extern const glm::vec2 wristmenu_size;
ORV_API extern const float wristmenu_max_angle;
ORV_API extern const float wristmenu_max_aspect;
ORV_API extern const int32_t wristmenu_texture_height;
ORV_API extern const glm::vec3 radialmenu_offset;
ORV_API extern const glm::vec2 radialmenu_size;
ORV_API extern const float radialmenu_max_angle;
ORV_API extern const float radialmenu_max_aspect;
ORV_API extern const int32_t radialmenu_texture_height;
// The side tool menus' growth per second (a full transition takes 0.2 s).
ORV_API extern const float transitionSpeed;
} // namespace Constants
