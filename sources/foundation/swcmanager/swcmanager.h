#pragma once

#include <glm/mat4x4.hpp>

#include "projectfileio/metadata/dbaccessor.h"

class BaseProject;
class GeometryRenderer;

// A project's neuron skeletons. Only what the engine calls so far.
class SWCManager
{
public:
    // Rebuilds the skeleton geometry into a renderer (on the task pool).
    void Update(GeometryRenderer*, BaseProject*)
    {
        // pending: foundation/swcmanager
    }
    // What must be drawn every frame, on the main thread.
    void UpdateSynchronous(GeometryRenderer*, BaseProject*)
    {
        // pending: foundation/swcmanager
    }
    void InjectDB(const ProjectIO::DBAccessor&)
    {
        // pending: foundation/swcmanager
    }
    // Places the annotations given in the file's frame.
    void SetTransform(const glm::mat4&)
    {
        // pending: foundation/swcmanager
    }
};
