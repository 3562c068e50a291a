/*
 * Places a model in the world through a chain of matrices: per-axis correction, uniform scale,
 * rotation and position, then the frame's rotation and, in mirror mode, the frame's origin. The
 * setters store the parts, and GetLocalMatrix, GetMatrix and GetCorrectedTransform rebuild the
 * chain on each call, so there is no cached matrix to go stale. SetWorldMatrix and SetMatrix go
 * the other way and split a matrix into parts. Reset fits the model to its box, so the box has to
 * be set first.
 */
#include "projects/usercoordinateframetransformation.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "qxframework/qxassert.h"

ITransformation::~ITransformation() = default;

// The base versions ignore the frame setters and report a zero origin and no rotation, so a
// transformation without a frame behaves as if its frame were the world.
void ITransformation::SetFrameOrigin(const glm::vec3&) {}

void ITransformation::SetFrameRotation(const glm::mat4&) {}

void ITransformation::SetRoomMatrix(const glm::mat4&) {}

glm::vec3 ITransformation::GetFrameOrigin() const
{
    return glm::vec3(0.0f);
}

glm::mat4 ITransformation::GetFrameRotation() const
{
    return glm::mat4(1.0f);
}

glm::vec3 ITransformation::WorldToFrame(const glm::vec3& point) const
{
    return point;
}

const glm::vec3 UserCoordinateFrameTransformation::k_tableFrameOrigin(0.0f, 0.3f, 1.4f);
const glm::vec3 UserCoordinateFrameTransformation::k_defaultPlacement(0.0f, 0.25f, 1.4f);

namespace
{
// One over the largest extent of the box; the fallback when that is not
// finite (a box without extent).
float FitScale(const glm::vec3& boxMin, const glm::vec3& boxMax)
{
    const glm::vec3 extent = boxMax - boxMin;
    const float fit = 1.0f / std::max(extent.x, std::max(extent.y, extent.z));
    return std::isinf(fit) ? UserCoordinateFrameTransformation::k_fallbackScale : fit;
}
} // namespace

UserCoordinateFrameTransformation::UserCoordinateFrameTransformation()
    : m_boxMin(-1.0f), m_boxMax(1.0f), m_correction(1.0f), m_position(0.0f), m_rotation(1.0f), m_scale(1.0f),
      m_frameOrigin(0.0f), m_frameRotation(1.0f), m_mirrorMode(false)
{
}

ITransformation::Box UserCoordinateFrameTransformation::GetBoundingBox() const
{
    return Box(m_boxMin, m_boxMax);
}

void UserCoordinateFrameTransformation::SetBoundingBox(const glm::vec3& boxMin, const glm::vec3& boxMax)
{
    m_boxMin = boxMin;
    m_boxMax = boxMax;
}

// Keeps only the offset from the frame: with the origin at (0, 0.3, 1.4), the position (0, 1, 1.4)
// is stored as (0, 0.7, 0). A later SetFrameOrigin therefore shifts what GetPosition reports.
void UserCoordinateFrameTransformation::SetPosition(const glm::vec3& position)
{
    m_position = position - m_frameOrigin;
}

void UserCoordinateFrameTransformation::SetRotation(const glm::mat4& rotation)
{
    m_rotation = rotation * glm::inverse(m_frameRotation);
}

void UserCoordinateFrameTransformation::SetScale(float scale)
{
    m_scale = glm::vec3(scale);
}

void UserCoordinateFrameTransformation::SetFrameOrigin(const glm::vec3& origin)
{
    m_frameOrigin = origin;
}

void UserCoordinateFrameTransformation::SetFrameRotation(const glm::mat4& rotation)
{
    m_frameRotation = rotation;
}

void UserCoordinateFrameTransformation::SetCorrection(const glm::vec3& correction)
{
    m_correction = correction;
}

glm::vec3 UserCoordinateFrameTransformation::GetCorrection() const
{
    return m_correction;
}

glm::vec3 UserCoordinateFrameTransformation::GetPosition() const
{
    return m_position + m_frameOrigin;
}

glm::mat4 UserCoordinateFrameTransformation::GetWorldRotation() const
{
    return m_frameRotation * m_rotation;
}

float UserCoordinateFrameTransformation::GetScale() const
{
    return m_scale.x;
}

glm::vec3 UserCoordinateFrameTransformation::GetFrameOrigin() const
{
    return m_frameOrigin;
}

glm::mat4 UserCoordinateFrameTransformation::GetFrameRotation() const
{
    return m_frameRotation;
}

// The renderer is tested last, so a NaN matrix is reported even without one. The dash is converted
// with w = 0 to keep the translation out; at scale 0.5 without correction it is 0.2 model units.
void UserCoordinateFrameTransformation::DrawBoundingBox(GeometryRenderer* renderer, const glm::ivec4& color)
{
    if (glm::length(m_boxMax - m_boxMin) * m_scale.x >= k_drawingLimit || m_boxMin == m_boxMax)
        return;
    const glm::mat4 model = GetCorrectedTransform();
    if (std::isnan(model[0][0]) || std::isnan(model[1][1]) || std::isnan(model[2][2]))
    {
        OVASSERT(false, "GetCorrectedTransform returned NaNs");
        return;
    }
    // 0.1 world units in model units.
    const float dash = glm::length(glm::inverse(model) * glm::vec4(0.1f, 0.0f, 0.0f, 0.0f));
    if (!renderer)
        return;
    // Drawn in model space: the renderer carries the corrected transform.
    UserGeometrySync unshared;
    renderer->DrawWireBox(unshared, m_boxMin, m_boxMax, glm::mat4(1.0f), dash, 0.005f, color);
}

glm::mat4 UserCoordinateFrameTransformation::GetMatrix() const
{
    // The frame's rotation too, as SetWorldMatrix takes it off: without it a
    // rotated frame skews every carry.
    const glm::mat4 origin = m_mirrorMode ? glm::translate(glm::mat4(1.0f), m_frameOrigin) : glm::mat4(1.0f);
    return origin * m_frameRotation * GetLocalMatrix();
}

glm::mat4 UserCoordinateFrameTransformation::GetCorrectedTransform() const
{
    return glm::scale(GetMatrix(), m_correction);
}

// Takes the frame off before splitting, so that the stored parts stay relative to it. SetMatrix
// skips that step and expects a matrix that is already relative to the frame.
void UserCoordinateFrameTransformation::SetWorldMatrix(const glm::mat4& world)
{
    Decompose(GetWorldToFrame() * world);
}

void UserCoordinateFrameTransformation::SetMatrix(const glm::mat4& matrix)
{
    Decompose(matrix);
}

glm::mat4 UserCoordinateFrameTransformation::GetInverseMatrix() const
{
    return glm::inverse(GetMatrix());
}

glm::mat4 UserCoordinateFrameTransformation::GetInverseCorrectedTransform() const
{
    return glm::inverse(GetCorrectedTransform());
}

glm::mat4 UserCoordinateFrameTransformation::GetLocalMatrix() const
{
    return glm::scale(glm::translate(glm::mat4(1.0f), m_position) * m_rotation, m_scale);
}

// Scaling happens about the model origin, so the scaled centre is subtracted. A box from (0, 0, 0)
// to (2, 4, 4) gets scale 0.25 and, outside mirror mode, position (0, 0.25, 1.4) - (0.25, 0.5,
// 0.5) = (-0.25, -0.25, 0.9). The correction and the frame rotation keep their values.
void UserCoordinateFrameTransformation::Reset()
{
    const float fit = FitScale(m_boxMin, m_boxMax);
    const glm::vec3 centre = (m_boxMin + m_boxMax) * 0.5f;
    m_position = m_mirrorMode ? glm::vec3(0.0f) : k_defaultPlacement - centre * fit;
    m_rotation = glm::mat4(1.0f);
    m_scale = glm::vec3(fit);
    SetFrameOrigin(m_mirrorMode ? k_tableFrameOrigin : glm::vec3(0.0f));
}

ITransformation::Ray UserCoordinateFrameTransformation::WorldRayToFrame(const Ray& ray) const
{
    const glm::mat4 toFrame = GetWorldToFrame();
    // With w = 1 the start point follows the frame origin; with w = 0 the direction is only
    // rotated.
    return Ray(glm::vec3(toFrame * glm::vec4(ray.first, 1.0f)), glm::vec3(toFrame * glm::vec4(ray.second, 0.0f)));
}

glm::vec3 UserCoordinateFrameTransformation::WorldToModel(const glm::vec3& point) const
{
    return glm::vec3(GetInverseCorrectedTransform() * glm::vec4(point, 1.0f));
}

glm::vec3 UserCoordinateFrameTransformation::ModelToWorld(const glm::vec3& point) const
{
    return glm::vec3(GetCorrectedTransform() * glm::vec4(point, 1.0f));
}

glm::vec3 UserCoordinateFrameTransformation::WorldToFrame(const glm::vec3& point) const
{
    return glm::vec3(GetWorldToFrame() * glm::vec4(point, 1.0f));
}

// Measures along the world x axis only: the first column of the inverse is one world x unit seen
// in the model. At scale 0.5 without correction, 0.1 becomes 0.2.
float UserCoordinateFrameTransformation::GetLengthScale(float length) const
{
    return length * glm::length(GetInverseCorrectedTransform()[0]);
}

float UserCoordinateFrameTransformation::GetFitScale() const
{
    return FitScale(m_boxMin, m_boxMax);
}

// Multiplying on the right turns the model about its own axes, with the model origin staying in
// place.
void UserCoordinateFrameTransformation::Rotate(const glm::mat4& matrix)
{
    m_rotation = m_rotation * matrix;
}

bool UserCoordinateFrameTransformation::SetMirrorMode(bool on)
{
    // Compared before the flag is overwritten; the flag in turn is stored before Reset, which
    // reads it to choose the placement. Setting the same mode again keeps the current placement.
    const bool changed = on != m_mirrorMode;
    m_mirrorMode = on;
    if (changed)
        Reset();
    return changed;
}

void UserCoordinateFrameTransformation::Decompose(const glm::mat4& matrix)
{
    m_position = glm::vec3(matrix[3]);
    // Column lengths 1, 2 and 3 give scale 2 and rotation columns of length 0.5, 1 and 1.5, so
    // scale times rotation still yields the input's columns. Three zero columns would make the
    // division below produce NaN.
    const float mean = (glm::length(glm::vec3(matrix[0])) + glm::length(glm::vec3(matrix[1])) +
                        glm::length(glm::vec3(matrix[2]))) *
                       0.33333334f;
    m_scale = glm::vec3(mean);
    m_rotation = glm::mat4(1.0f);
    for (int c = 0; c < 3; ++c)
        m_rotation[c] = glm::vec4(glm::vec3(matrix[c]) / m_scale, 0.0f);
}

glm::mat4 UserCoordinateFrameTransformation::GetWorldToFrame() const
{
    return glm::inverse(glm::translate(glm::mat4(1.0f), m_frameOrigin) * m_frameRotation);
}
