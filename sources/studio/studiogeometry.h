#pragma once

#include <array>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

// The studio's placements, free of GL and of Core: the podium's frame and
// arc, the slide arc's slots, the studio camera's frame and the
// teleprompter's panel. World space is z-up.
namespace Studio
{
// A point on an arc of the frame (columns: right, forward, up): the arc's
// centre lies 0.6 behind base, angle 90 points along forward.
glm::vec3 ArcPoint(const glm::vec3& base, const glm::mat4& frame, float angleDegrees, float radius, float lift);

// Columns right, forward, normalize(right x forward), no translation.
glm::mat4 PodiumFrame(const glm::vec3& forward, const glm::vec3& right);

// The desk's direction after one frame of following the view direction
// (both horizontal): unset, it takes the view; within 60 degrees it stays;
// beyond, it turns by dt of the way.
glm::vec3 FollowDirection(const glm::vec3& direction, const glm::vec3& view, float dt);

// The podium offset (distance, height) for a handle at handle, with the
// head at head looking along the horizontal view: never a negative
// distance.
glm::vec2 PodiumOffsetFromHandle(const glm::vec3& handle, const glm::vec3& head, const glm::vec3& view);

// The slide arc's centre for its anchor and frame.
glm::vec3 ImageArcCentre(const glm::vec3& position, const glm::mat4& frame);
// A slot at angleDegrees about the frame's third column.
glm::vec3 ImageArcSlotPosition(const glm::vec3& centre, const glm::mat4& frame, float radius, float angleDegrees);
// The frame with its third column negated, turned by angle - 90 about z.
glm::mat4 ImageArcSlotRotation(const glm::mat4& frame, float angleDegrees);
// The turn in degrees about centre (in the x-y plane) from one hand
// position to the next.
float ImageArcDragDelta(const glm::vec3& centre, const glm::vec3& from, const glm::vec3& to);

// The camera at position looking at focus: columns left, up, forward and
// the position.
glm::mat4 StudioCameraFrame(const glm::vec3& position, const glm::vec3& focus);
// Where something at target goes when the camera moves from position to
// newPosition, both looking at focus: the same distance and the same
// direction in the camera's view.
glm::vec3 KeepInCameraView(const glm::vec3& target, const glm::vec3& position, const glm::vec3& newPosition,
                           const glm::vec3& focus);

// The offset at which the teleprompter's text ends, for a content length in
// pixels.
float TeleprompterScrollLimit(float contentLength);
// The single-script target's height in pixels for a text of that height
// and descent, and the panel's height in world units for it.
float TeleprompterFullTextHeight(float textHeight, float descent);
float TeleprompterPanelHeight(float fullTextHeight);
// The panel's three corners (lower left, lower right, upper left) at
// centre, facing the pivot and upright; heightScale stretches it upward
// (1 for the 600 x 400 panel).
std::array<glm::vec3, 3> TeleprompterPanelCorners(const glm::vec3& centre, const glm::vec3& pivot, float heightScale);
} // namespace Studio
