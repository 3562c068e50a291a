#include "virtualdisplay/constants.h"

namespace Constants
{
const float navigationBarHeight = 0.12f;
const float navigationBarWidthMul = 0.612f;
const float toolbarHeight = 0.08f;
const float toolbarWidthMul = 0.4f;
const float toolmenuAngle = 0.8f;
const float toolmenuHeightNormal = 0.4f;
const float toolmenuWidthMulNormal = 0.4f;
const float toolmenuHeightDedicated = 0.25f;
const float viewerPodiumHeight = 0.15f;
const float viewerPodiumWidthMul = 0.8f;
const float confirmationPromptHeight = 0.175f;
const float confirmationPromptWidthMul = 0.65f;
const glm::vec3 wristmenu_offset(0.0f, -0.25f, 0.05f);
const glm::vec2 wristmenu_size(0.08f, 0.02f);
const float wristmenu_max_angle = 0.667f;
const float wristmenu_max_aspect = 3.5f;
const int32_t wristmenu_texture_height = 50;
const glm::vec3 radialmenu_offset(0.0f, 0.0f, 2.4f);
const glm::vec2 radialmenu_size(0.8f, 0.08f);
const float radialmenu_max_angle = 0.1f;
const float radialmenu_max_aspect = 1.0f;
const int32_t radialmenu_texture_height = 400;
const float transitionSpeed = 5.0f;
} // namespace Constants
