#pragma once

#include <glm/vec3.hpp>

// One exercise of a learning module. Only what the tools call so far.
class IExercise
{
public:
    // Exercise kinds (values of GetExerciseType).
    enum Type
    {
        LABEL_DRAGGING = 6,
    };

    virtual ~IExercise() = default;
    virtual int GetExerciseType() const = 0;
};

// Labels dragged onto their targets.
class LabelDraggingExercise : public IExercise
{
public:
    int GetExerciseType() const override { return LABEL_DRAGGING; }
    // The world position of the target nearest to the point within reach;
    // the point itself when none is.
    glm::vec3 GetPositionCollision(const glm::vec3& point) const
    {
        // pending: learningmodules
        return point;
    }
};
