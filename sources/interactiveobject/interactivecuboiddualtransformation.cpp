/*
 * Gives the grabbable box a second pose, which moving the box does not change by itself; the
 * callback is the place to update it.
 */
#include "interactiveobject/interactivecuboiddualtransformation.h"

#include <glm/gtc/matrix_transform.hpp>

#include "qxframework/qxassert.h"

void InteractiveCuboidDualTransformation::SetModelMatrix(const glm::mat4& matrix)
{
    // The box stores the new pose first, so the callback already reads it.
    InteractiveCuboid::SetModelMatrix(matrix);
    if (m_onTransformChanged)
        m_onTransformChanged();
}

// While the second scale is still 0, the matrix collapses to a point and has no inverse.
glm::mat4 InteractiveCuboidDualTransformation::GetSecondModelMatrix() const
{
    return glm::translate(glm::mat4(1.0f), m_secondPosition) * m_secondRotation *
           glm::scale(glm::mat4(1.0f), glm::vec3(m_secondScale));
}

void InteractiveCuboidDualTransformation::SetSecondTransform(const glm::vec3& position, const glm::mat4& rotation,
                                                             float scale)
{
    m_secondPosition = position;
    m_secondRotation = rotation;
    m_secondScale = scale;
    if (m_secondRotation[3][3] != 1.0f &&
        QX::Detail::AssertionFailed("interactiveobject/interactivecuboiddualtransformation", 30,
                                    "m_secondRotation[3][3] == 1.f", "rotationMatrix[3][3] is not 1.f") == 0)
        QX::Detail::BreakIntoDebugger();
}
