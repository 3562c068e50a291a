/*
 * Computes the studio's positions, directions and frames from plain vectors and matrices. It keeps
 * no state, so the caller stores a result and passes it back in for the next step. The podium and
 * slide arc functions work from a frame whose columns are its axes, while the camera and
 * teleprompter functions derive their axes from two points. World up is z, so a line of sight
 * straight up or down has no horizontal axis, and normalising it gives NaN.
 */
#include "studio/studiogeometry.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>

namespace Studio
{
namespace
{
glm::vec3 Column(const glm::mat4& m, int i)
{
    return glm::vec3(m[i]);
}

glm::vec3 Rotate(const glm::vec3& v, float degrees, const glm::vec3& axis)
{
    return glm::vec3(glm::rotate(glm::mat4(1.0f), glm::radians(degrees), axis) * glm::vec4(v, 0.0f));
}

// Columns right, forward, up of a camera looking along f.
glm::mat3 ViewFrame(const glm::vec3& f)
{
    // For f = (0, 1, 0) the columns are (1, 0, 0), (0, 1, 0) and (0, 0, -1). A vertical f makes r
    // NaN, which KeepInCameraView tests for.
    const glm::vec3 r = glm::normalize(glm::vec3(f.y, -f.x, 0.0f));
    return glm::mat3(r, f, glm::normalize(glm::cross(f, r)));
}
} // namespace

glm::vec3 ArcPoint(const glm::vec3& base, const glm::mat4& frame, float angleDegrees, float radius, float lift)
{
    const glm::vec3 c0 = Column(frame, 0), c1 = Column(frame, 1), c2 = Column(frame, 2);
    // The frame's translation is not used. With an identity frame, angle 90 and radius 0.6, the
    // turn and the step back cancel and the point is base raised by lift.
    return base + radius * Rotate(c0, angleDegrees, c2) - 0.6f * c1 + lift * c2;
}

glm::mat4 PodiumFrame(const glm::vec3& forward, const glm::vec3& right)
{
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(glm::normalize(right), 0.0f);
    m[1] = glm::vec4(glm::normalize(forward), 0.0f);
    m[2] = glm::vec4(glm::normalize(glm::cross(right, forward)), 0.0f);
    return m;
}

glm::vec3 FollowDirection(const glm::vec3& direction, const glm::vec3& view, float dt)
{
    // An exact zero vector marks a direction that has not been set yet.
    if (direction == glm::vec3(0.0f))
        return view;
    // Rounding can push the dot product of unit vectors just past 1, where acos would return NaN.
    const float cosine = std::clamp(direction.x * view.x + direction.y * view.y, -1.0f, 1.0f);
    if (glm::degrees(std::acos(cosine)) <= 60.0f)
        return direction;
    // With direction (1, 0, 0), view (0, 1, 0) and dt 0.1 this normalises (0.9, 0.1, 0), a turn of
    // about 6.3 degrees. The turning ends once the gap is 60 degrees or less.
    return glm::normalize(direction + (view - direction) * dt);
}

glm::vec2 PodiumOffsetFromHandle(const glm::vec3& handle, const glm::vec3& head, const glm::vec3& view)
{
    const float height = handle.z - head.z;
    // Only the part along view counts: a handle 0.5 ahead and 0.3 to the side gives 0.5, and one
    // behind the head gives 0.
    const float distance = std::max(0.0f, (handle.x - head.x) * view.x + (handle.y - head.y) * view.y);
    return glm::vec2(distance, height);
}

glm::vec3 ImageArcCentre(const glm::vec3& position, const glm::mat4& frame)
{
    return position + Column(frame, 3) + 0.1f * Column(frame, 2) - 0.6f * Column(frame, 1);
}

glm::vec3 ImageArcSlotPosition(const glm::vec3& centre, const glm::mat4& frame, float radius, float angleDegrees)
{
    const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), angleDegrees * 0.017453292f, Column(frame, 2));
    return centre + radius * glm::vec3(turn * glm::vec4(Column(frame, 0), 0.0f));
}

glm::mat4 ImageArcSlotRotation(const glm::mat4& frame, float angleDegrees)
{
    glm::mat4 m = frame;
    m[2] = -m[2];
    // Multiplying on the right turns the frame about its own z and keeps its translation. The
    // second column ends up pointing from the arc's centre to the slot; at 90 degrees there is no
    // turn.
    return m * glm::rotate(glm::mat4(1.0f), glm::radians(angleDegrees - 90.0f), glm::vec3(0.0f, 0.0f, 1.0f));
}

float ImageArcDragDelta(const glm::vec3& centre, const glm::vec3& from, const glm::vec3& to)
{
    const glm::vec2 u = glm::normalize(glm::vec2(from - centre));
    const glm::vec2 v = glm::normalize(glm::vec2(to - centre));
    // The 2D cross product is the sine of the turn, positive when counterclockwise seen from
    // above. From (1, 0) to (0, 1) about the origin gives 90, the largest turn asin can report.
    const float sine = std::clamp(u.x * v.y - v.x * u.y, -1.0f, 1.0f);
    const float delta = std::asin(sine) * 57.29578f;
    // A hand over the centre gives no direction.
    return std::isfinite(delta) ? delta : 0.0f;
}

glm::mat4 StudioCameraFrame(const glm::vec3& position, const glm::vec3& focus)
{
    const glm::vec3 f = glm::normalize(focus - position);
    const glm::vec3 left = glm::normalize(glm::vec3(-f.y, f.x, 0.0f));
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(left, 0.0f);
    m[1] = glm::vec4(glm::normalize(glm::cross(f, left)), 0.0f);
    m[2] = glm::vec4(f, 0.0f);
    m[3] = glm::vec4(position, 1.0f);
    return m;
}

glm::vec3 KeepInCameraView(const glm::vec3& target, const glm::vec3& position, const glm::vec3& newPosition,
                           const glm::vec3& focus)
{
    glm::mat3 a(1.0f);
    const glm::mat3 oldFrame = ViewFrame(glm::normalize(focus - position));
    // If the old view has no valid frame, a stays the identity and d is read as if already in view
    // axes.
    if (!std::isnan(oldFrame[0].x))
        a = oldFrame;
    const glm::mat3 b = ViewFrame(glm::normalize(focus - newPosition));
    const glm::vec3 d = target - position;
    const float length = glm::length(d);
    // A target at the camera has no direction to normalise, and an invalid new view has no frame;
    // both keep the world offset.
    if (length == 0.0f || std::isnan(b[0].x))
        return newPosition + d;
    // The inverse brings d into the old view and b takes it out through the new one. With focus at
    // the origin, a camera going from (0, -2, 0) to (-2, 0, 0) takes a target at (0, -1, 0) to
    // (-1, 0, 0).
    return newPosition + length * glm::normalize(b * (glm::inverse(a) * d));
}

float TeleprompterScrollLimit(float contentLength)
{
    // A length of 1000 gives about 3.138; below about 371.6 the result is negative, and it is not
    // clamped here.
    return contentLength * 0.005f * 0.998656153678894f - 1.855345368385315f;
}

float TeleprompterFullTextHeight(float textHeight, float descent)
{
    return descent * 0.5f + textHeight;
}

float TeleprompterPanelHeight(float fullTextHeight)
{
    return fullTextHeight * 0.0025f;
}

std::array<glm::vec3, 3> TeleprompterPanelCorners(const glm::vec3& centre, const glm::vec3& pivot, float heightScale)
{
    const glm::vec3 d = glm::normalize(pivot - centre);
    // This is half the width, pointing right as seen from the pivot, so the panel is 4/3 wide.
    const glm::vec3 right = glm::normalize(glm::vec3(-d.y, d.x, 0.0f)) * (2.0f / 3.0f);
    glm::vec3 up = glm::normalize(glm::vec3(-d.x * d.z, -d.y * d.z, d.x * d.x + d.y * d.y));
    // Half the height, so a larger heightScale grows the panel equally above and below centre.
    up *= heightScale * 0.5f;
    return {centre - up - right, centre + right - up, centre + up - right};
}
} // namespace Studio
