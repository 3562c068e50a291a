/*
 * Gives the grabbable point a second pose, which changes only through SetSecondTransform.
 */
#include "interactiveobject/interactivepointdualtransformation.h"

#include "qxframework/qxassert.h"

void InteractivePointDualTransformation::SetModelMatrix(const glm::mat4& matrix)
{
    InteractivePoint::SetModelMatrix(matrix);
    // Runs after the base has stored the new pose, so the callback reads current values.
    m_onTransformChanged();
}

void InteractivePointDualTransformation::SetSecondTransform(const glm::vec3& position, const glm::mat4& rotation)
{
    m_secondPosition = position;
    m_secondRotation = rotation;
    // The report is made only on a mismatch, and answer 0 stops in the debugger.
    if (m_secondRotation[3][3] != 1.0f &&
        QX::Detail::AssertionFailed("interactiveobject/interactivepointdualtransformation", 21,
                                    "m_secondRotation[3][3] == 1.f", "rotationMatrix[3][3] is not 1.f") == 0)
        QX::Detail::BreakIntoDebugger();
}
