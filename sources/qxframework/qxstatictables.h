#pragma once

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

// Pointing pose of a hand: -30 degrees about x. Its fourth column is all zero
// (element 3,3 is 0, not 1).
ORV_API extern const glm::mat4 k_pointerTilt;
ORV_API extern const glm::mat3 k_pointerTilt3;
// +90 degrees about x: +y becomes +z, +z becomes -y.
ORV_API extern const glm::mat4 k_yUpToZUp;

// Inputs of a controller with no device behind it: two axes, five buttons.
extern const std::vector<glm::vec2> k_noAxes;
extern const std::vector<unsigned int> k_noButtons;

namespace QX
{
// RFC 4648 standard alphabet.
extern const char k_base64Alphabet[65];
// The engine's own folder below the user's and machine's standard folders.
extern const wchar_t* const k_productFolderName;

// Labels of the labelled message box; every box replaces them before it is
// shown. Starts as "Button1", "Button2", "Button3".
std::vector<std::string>& MessageBoxLabels();
} // namespace QX
