#include <gtest/gtest.h>

#include <glm/vec3.hpp>

#include "projectfileio/coordinateframe/coordinateframe.h"

using ProjectIO::CoordinateFrame;

namespace
{
CoordinateFrame Frame(glm::vec3 voxelSize, glm::vec3 dimensions, CoordinateFrame::Origin origin,
                      CoordinateFrame::Units units)
{
    CoordinateFrame frame(voxelSize, dimensions);
    frame.SetOrigin(origin);
    frame.SetUnits(units);
    return frame;
}

struct PointCase
{
    const char* what;
    CoordinateFrame frame;
    bool from; // FromCustomFrame instead of ToCustomFrame
    glm::vec3 point;
    CoordinateFrame::Origin origin;
    CoordinateFrame::Units units;
    glm::vec3 expected;
};
} // namespace

TEST(CoordinateFrame, PointConversions)
{
    using O = CoordinateFrame;
    // Voxel size (0.5, 0.5, 2), 100 x 100 x 10 voxels: half extent (50, 50, 5)
    // voxels, or (25, 25, 10) physical units.
    const glm::vec3 s(0.5f, 0.5f, 2.0f), d(100.0f, 100.0f, 10.0f);
    const PointCase cases[] = {
        {"default frame converts nothing", CoordinateFrame(), false, {1.5f, -2.0f, 3.0f}, O::Center,
         O::PhysicalUnits, {1.5f, -2.0f, 3.0f}},
        {"default frame has no extent to shift by", CoordinateFrame(), false, {1.5f, -2.0f, 3.0f}, O::BottomLeft,
         O::PhysicalUnits, {1.5f, -2.0f, 3.0f}},
        {"engine origin is the middle voxel", Frame(s, d, O::BottomLeft, O::Voxels), false, {0, 0, 0}, O::Center,
         O::PhysicalUnits, {50, 50, 5}},
        {"middle voxel back to the engine origin", Frame(s, d, O::Center, O::PhysicalUnits), false, {50, 50, 5},
         O::BottomLeft, O::Voxels, {0, 0, 0}},
        {"from the engine frame to corner voxels", Frame(s, d, O::Center, O::PhysicalUnits), true, {0, 0, 0},
         O::BottomLeft, O::Voxels, {50, 50, 5}},
        {"from corner voxels to the engine frame", Frame(s, d, O::BottomLeft, O::Voxels), true, {50, 50, 5},
         O::Center, O::PhysicalUnits, {0, 0, 0}},
        {"physical shift is scaled by the voxel size", Frame(s, d, O::Center, O::PhysicalUnits), false,
         {10, 10, 10}, O::BottomLeft, O::PhysicalUnits, {-15, -15, 0}},
        {"physical shift the other way", Frame(s, d, O::BottomLeft, O::PhysicalUnits), false, {-15, -15, 0},
         O::Center, O::PhysicalUnits, {10, 10, 10}},
        {"voxel shift ignores the voxel size", Frame(s, d, O::Center, O::Voxels), false, {1, 2, 3},
         O::BottomLeft, O::Voxels, {-49, -48, -2}},
        {"voxel shift the other way", Frame(s, d, O::BottomLeft, O::Voxels), false, {1, 2, 3}, O::Center,
         O::Voxels, {51, 52, 8}},
        {"physical to voxels, same origin", Frame(s, d, O::Center, O::Voxels), false, {5, 5, 4}, O::Center,
         O::PhysicalUnits, {10, 10, 2}},
        {"voxels to physical, same origin", Frame(s, d, O::BottomLeft, O::PhysicalUnits), false, {10, 20, 3},
         O::BottomLeft, O::Voxels, {5, 10, 6}},
        {"centred voxels to corner physical: shift then scale", Frame(s, d, O::BottomLeft, O::PhysicalUnits),
         false, {10, 20, 3}, O::Center, O::Voxels, {30, 35, 16}},
        {"corner physical to centred voxels: scale then shift", Frame(s, d, O::Center, O::Voxels), false,
         {10, 20, 4}, O::BottomLeft, O::PhysicalUnits, {-30, -10, -3}},
        {"unknown unit value: shift scaled when this frame is physical", Frame(s, d, O::Center, O::PhysicalUnits),
         false, {10, 10, 10}, O::BottomLeft, static_cast<O::Units>(7), {-15, -15, 0}},
    };
    for (const PointCase& c : cases)
    {
        glm::vec3 got = c.from ? c.frame.FromCustomFrame(c.point, c.origin, c.units)
                               : c.frame.ToCustomFrame(c.point, c.origin, c.units);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(got[i], c.expected[i]) << c.what << ", component " << i;
    }
}

TEST(CoordinateFrame, LengthConversionsUseTheMeanVoxelSize)
{
    using O = CoordinateFrame;
    struct LengthCase
    {
        const char* what;
        glm::vec3 voxelSize;
        O::Units frameUnits;
        bool from;
        float length;
        O::Units units;
        float expected;
    } cases[] = {
        {"3 voxels are 6 physical units", {1, 2, 3}, O::PhysicalUnits, false, 3, O::Voxels, 6},
        {"6 physical units are 3 voxels", {1, 2, 3}, O::Voxels, false, 6, O::PhysicalUnits, 3},
        {"from a voxel frame to physical", {1, 2, 3}, O::Voxels, true, 3, O::PhysicalUnits, 6},
        {"from a physical frame to voxels", {1, 2, 3}, O::PhysicalUnits, true, 6, O::Voxels, 3},
        {"same unit is unchanged", {1, 2, 3}, O::PhysicalUnits, false, 5, O::PhysicalUnits, 5},
        {"same unit is unchanged (from)", {1, 2, 3}, O::Voxels, true, 5, O::Voxels, 5},
        {"anisotropic voxels with mean 1", {0.5f, 0.5f, 2}, O::PhysicalUnits, false, 4, O::Voxels, 4},
    };
    for (const LengthCase& c : cases)
    {
        CoordinateFrame frame(c.voxelSize, glm::vec3(10, 10, 10));
        frame.SetUnits(c.frameUnits);
        float got = c.from ? frame.FromCustomFrame(c.length, c.units) : frame.ToCustomFrame(c.length, c.units);
        EXPECT_FLOAT_EQ(got, c.expected) << c.what;
    }
}

TEST(CoordinateFrame, ConstructionDefaultsAndEnumValues)
{
    CoordinateFrame frame;
    EXPECT_EQ(frame.GetOrigin(), CoordinateFrame::Center);
    EXPECT_EQ(frame.GetUnits(), CoordinateFrame::PhysicalUnits);
    EXPECT_EQ(frame.GetVoxelSize(), glm::vec3(1, 1, 1));
    EXPECT_EQ(frame.GetDimensions(), glm::vec3(0, 0, 0));
    EXPECT_EQ(static_cast<int>(CoordinateFrame::Center), 0);
    EXPECT_EQ(static_cast<int>(CoordinateFrame::BottomLeft), 1);
    EXPECT_EQ(static_cast<int>(CoordinateFrame::Voxels), 0);
    EXPECT_EQ(static_cast<int>(CoordinateFrame::PhysicalUnits), 1);
    EXPECT_EQ(sizeof(CoordinateFrame::Origin), 4u);
}
