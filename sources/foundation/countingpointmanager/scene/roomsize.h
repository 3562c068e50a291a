#pragma once

#include <cmath>

#include <glm/glm.hpp>

#include "projects/baseproject.h"
#include "projects/itransformation.h"

// Sizes of drawn points and lines are room sizes (metres in the world); the
// geometry renderer scales what it is given with the project's placement,
// so they are handed over divided by that scale.
inline float RoomSizeInModel(BaseProject* project, float roomSize)
{
    ITransformation* placement = project ? project->GetTransformation() : nullptr;
    if (!placement)
        return roomSize;
    const float scale = std::cbrt(std::fabs(glm::determinant(glm::mat3(placement->GetCorrectedTransform()))));
    return scale > 0.0f && std::isfinite(scale) ? roomSize / scale : roomSize;
}
