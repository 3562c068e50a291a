#pragma once

#include <string>

namespace QX
{
// A named text style: size, outline and shadow. Its index is its position in
// the text engine's style list.
struct FontStyle
{
    std::string name;
    int index = 0;
    int height = 0; // character height in points (1/72 inch)
    int stroke = 0; // outline width in pixels; 0 for none
    int shadow = 0; // shadow size in pixels; 0 for none
};
} // namespace QX
