#pragma once

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

// Annotation colours 0 (Red) to 6 (Violet); id 7 (Eraser) has no entry.
extern const std::vector<std::string> k_colorNames;
extern const std::vector<glm::vec4> k_colors;

// 24 saturated colours as three parallel lists.
ORV_API extern const std::vector<int> k_red;
ORV_API extern const std::vector<int> k_green;
ORV_API extern const std::vector<int> k_blue;

// The colour of a mask id without a stored colour map: entry id mod 24 (r, g,
// b), shown with alpha 0.
ORV_API extern const std::vector<glm::ivec3> DefaultMaskPalette;

// 253 distinct opaque colours, 0xAARRGGBB.
ORV_API extern const std::vector<unsigned int> k_hexcolors;
