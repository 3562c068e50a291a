#pragma once

// What the counting tests share.

#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "common/testsupport.h"

namespace CountTest
{
// Points printed by the python scripts, "x y z" a line.
inline std::vector<glm::vec3> ParsePoints(const std::string& text)
{
    std::vector<glm::vec3> points;
    for (const std::string& line : OrvTest::SplitLines(text))
    {
        const std::vector<std::string> w = OrvTest::Words(line);
        if (w.size() == 3)
            points.emplace_back(std::stof(w[0]), std::stof(w[1]), std::stof(w[2]));
    }
    return points;
}
} // namespace CountTest
