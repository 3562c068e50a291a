#pragma once

// Stable colours for numbered things (meshes, skeleton components, masks),
// taken from the 24-entry index palette of the shared colour tables.

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"

// Row i mod 24 of the index palette as floats 0 to 255. The index is
// widened to 64 bits and reduced as an unsigned number, so -1 is row 15.
ORV_API glm::vec3 GetVec3Color(int index);
// The same row as integers, alpha 255.
ORV_API glm::ivec4 GetiVec4Color(int index);
