/*
 * Compares glm vectors and matrices with reference values that a numpy script computes. RunNumpy
 * runs the script and collects its output into lists of doubles by name, Arg turns a vector into a
 * script argument, and the ExpectNear overloads check the lists component by component.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "common/testsupport.h"

namespace CameraTest
{
using Values = std::map<std::string, std::vector<double>>;

// Runs a numpy script that prints lines "name v0 v1 ..." and returns them by
// name. Matrices are printed column by column, as glm keeps them.
inline Values RunNumpy(const std::string& script, const std::vector<std::string>& args = {})
{
    const OrvTest::ProcessResult result =
        OrvTest::RunPython("import numpy as np\n" + script, args);
    // A failure is recorded but parsing goes on, since gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    Values values;
    for (const std::string& line : OrvTest::SplitLines(result.output))
    {
        std::istringstream in(line);
        std::string name;
        in >> name;
        double v = 0.0;
        // Reading stops at the first word that is not a number. A name without numbers gets no
        // entry, and a repeated name appends to its list.
        while (in >> v)
            values[name].push_back(v);
    }
    return values;
}

inline std::string Arg(const glm::vec3& v)
{
    std::ostringstream out;
    out.precision(9);
    out << v.x << "," << v.y << "," << v.z;
    return out.str();
}

inline void ExpectNear(const glm::vec3& actual, const std::vector<double>& expected, double tolerance,
                       const std::string& what)
{
    ASSERT_EQ(expected.size(), 3u) << what;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " component " << i;
}

inline void ExpectNear(const glm::mat4& actual, const std::vector<double>& expected, double tolerance,
                       const std::string& what)
{
    ASSERT_EQ(expected.size(), 16u) << what;
    // Column 3, row 1 is compared with expected[13].
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c * 4 + r], tolerance) << what << " column " << c << " row " << r;
}
} // namespace CameraTest
