#pragma once

// What the volume benchmarks share: a perspective camera looking at the
// centred volume from the front, and streaming until every leaf of a
// project's tree is resident.
#include <chrono>
#include <thread>

#include <glm/vec3.hpp>

#include "foundation/voxels/octree/octreedriver.h"
#include "projectfileio/project/index.h"
#include "projects/itransformation.h"
#include "qxframework/qxcamera.h"
#include "taskmanager/taskmanager.h"

namespace OrvBench
{
// 60 degrees vertically, 1.6 world units in front of the volume's centre.
inline QX::Camera FrontCamera(const ITransformation& placement, int width, int height)
{
    QX::Camera camera;
    const glm::vec3 centre = placement.ModelToWorld(glm::vec3(0.0f));
    camera.SetUp(glm::vec3(0.0f, 1.0f, 0.0f));
    camera.SetPosition(centre + glm::vec3(0.0f, 0.0f, 1.6f));
    camera.SetTarget(centre);
    camera.SetFieldOfView(60.0f, static_cast<float>(width) / height);
    camera.SetNearFar(0.1f, 10.0f);
    camera.SetPixelsPerRadian(height / 1.0472f);
    camera.UpdateProjection();
    return camera;
}

// The head at the camera; updates (at most tries times) until no block is
// missing and every leaf of a tree height levels deep is resident.
inline bool StreamAllLeaves(OctreeDriver& driver, const QX::Camera& camera, int height, int tries)
{
    driver.SetUseFakeHeadPosition(true);
    driver.SetFakeHeadPosition(camera.GetPosition());
    driver.RecordDrawView(camera);
    const int firstLeaf = static_cast<int>(ProjectIO::BlocksPerFrame(8, height - 1));
    const int nodes = static_cast<int>(ProjectIO::BlocksPerFrame(8, height));
    for (int i = 0; i < tries; ++i)
    {
        driver.Update();
        TaskManager::GetInstance()->Update();
        bool resident = driver.GetCountOfMissingBlock() == 0;
        for (int id = firstLeaf; resident && id < nodes; ++id)
            resident = driver.GetNodeByID(id)->texture.IsLoaded();
        if (resident)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}
} // namespace OrvBench
