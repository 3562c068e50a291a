#pragma once

#include <glm/vec4.hpp>

// Colours and the tip cross that the tools draw alike, so that one tool's
// cursor reads the same as the next.
namespace ToolDrawing
{
inline const glm::ivec4 kRed(255, 0, 0, 255);
inline const glm::ivec4 kWhite(255, 255, 255, 255);
// The cross at a controller's tip, in world units.
inline constexpr float kCrossHalfLength = 0.01f;
inline constexpr float kCrossWidth = 0.001f;
} // namespace ToolDrawing
