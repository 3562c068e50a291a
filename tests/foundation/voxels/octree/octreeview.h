#pragma once

// A view over a volume for the octree driver's tests and benchmark.

#include <glm/vec3.hpp>

#include "foundation/voxels/octree/octreedriver.h"
#include "projects/usercoordinateframetransformation.h"
#include "qxframework/qxcamera.h"

namespace OctreeTest
{
// The volume box (-1..1) placed at the world origin, unscaled, and a camera
// whose position is also the driver's head.
struct View
{
    UserCoordinateFrameTransformation transformation;
    QX::Camera camera;

    // What drawing a view at eye looking at target records.
    void Look(OctreeDriver& driver, const glm::vec3& eye, const glm::vec3& target,
              float pixelsPerRadian = 240.0f * 3.0f / 3.14159265f)
    {
        camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
        camera.SetPosition(eye);
        camera.SetTarget(target);
        camera.SetFieldOfView(60.0f, 4.0f / 3.0f);
        camera.SetPixelsPerRadian(pixelsPerRadian);
        camera.UpdateProjection();
        driver.SetUseFakeHeadPosition(true);
        driver.SetFakeHeadPosition(eye);
        driver.RecordDrawView(camera);
    }
};
} // namespace OctreeTest
