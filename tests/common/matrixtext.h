#pragma once

#include <cstddef>
#include <cstdio>
#include <sstream>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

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

// Numbers separated by commas, to 9 significant digits.
inline std::string NumbersText(const float* values, size_t count)
{
    std::ostringstream out;
    out.precision(9);
    for (size_t i = 0; i < count; ++i)
        out << (i ? "," : "") << values[i];
    return out.str();
}

// A vector as a JSON list.
inline std::string VectorText(const glm::vec3& v)
{
    return "[" + NumbersText(&v[0], 3) + "]";
}
} // namespace OrvTest
