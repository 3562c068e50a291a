#pragma once

// Stable colours for numbered things (meshes, skeleton components, masks),
// taken from the 24-entry index palette of the shared colour tables, and a
// cycling colour source over the 253-entry host palette.

#include <string>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "qxframework/qxexport.h"

// The next host-palette word (0xAARRGGBB): the first call after start
// returns entry 1, the 253rd entry 0. The cursor is process-wide and not
// guarded.
ORV_API int GetHexColor();
// Row i mod 24 of the index palette as floats 0 to 255. The index is
// widened to 64 bits and reduced as an unsigned number, so -1 is row 15.
ORV_API glm::vec3 GetVec3Color(int index);
// The same row with alpha 255.0.
ORV_API glm::vec4 GetVec4Color(int index);
// The same row as integers; the four-component form with alpha 255.
ORV_API glm::ivec3 GetiVec3Color(int index);
ORV_API glm::ivec4 GetiVec4Color(int index);
// The row as eight lower-case hex digits rrggbbff. Rows wrap as in
// GetVec3Color (the segmentation tool asks for row 24).
ORV_API std::string GetHexString(int index);
// Logs the first count rows (wrapping past 24) as shader text
// "vec4(r, g, b, 0.0), " in one information line.
ORV_API void PrintFirstN(int count);
