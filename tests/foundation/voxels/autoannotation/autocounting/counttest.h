#pragma once

// What the counting tests share.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glm/geometric.hpp>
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

// The blobs' voxel size.
const glm::vec3 k_voxel(1.0f, 1.0f, 2.0f);

// Distance in voxels.
inline float VoxelDistance(const glm::vec3& a, const glm::vec3& b, const glm::vec3& voxel = k_voxel)
{
    return glm::length((a - b) / voxel);
}

// Each expected centre has exactly one point within that many voxels, and
// there are no other points.
inline void ExpectOnePointPerCentre(const std::vector<glm::vec3>& points, const std::vector<glm::vec3>& centres,
                                    float within = 1.5f, const glm::vec3& voxel = k_voxel)
{
    EXPECT_EQ(points.size(), centres.size());
    for (const glm::vec3& c : centres)
    {
        int near = 0;
        for (const glm::vec3& p : points)
            near += VoxelDistance(p, c, voxel) <= within ? 1 : 0;
        EXPECT_EQ(near, 1) << c.x << " " << c.y << " " << c.z;
    }
}
} // namespace CountTest
