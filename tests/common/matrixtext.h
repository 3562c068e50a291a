#pragma once

#include <cstdio>
#include <string>

#include <glm/mat4x4.hpp>

namespace OrvTest
{
// A matrix as 16 comma-separated numbers, column after column, for a python
// check (numpy: reshape(4, 4).T).
inline std::string MatrixText(const glm::mat4& m)
{
    std::string out;
    char text[32];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
        {
            std::snprintf(text, sizeof text, "%.9g,", m[c][r]);
            out += text;
        }
    out.pop_back();
    return out;
}
} // namespace OrvTest
