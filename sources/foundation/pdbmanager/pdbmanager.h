#pragma once

#include <glm/mat4x4.hpp>

#include "projectfileio/metadata/dbaccessor.h"

class BaseProject;
class Core;
class GeometryRenderer;

// A project's molecules. Only what the engine calls so far.
class PDBManager
{
public:
    explicit PDBManager(Core*)
    {
        // pending: foundation/pdbmanager
    }
    // Rebuilds the molecule geometry into a renderer (on the task pool).
    void Update(GeometryRenderer*, BaseProject*)
    {
        // pending: foundation/pdbmanager
    }
    void UpdateSynchronous(GeometryRenderer*, BaseProject*)
    {
        // pending: foundation/pdbmanager
    }
    void InjectDB(const ProjectIO::DBAccessor&)
    {
        // pending: foundation/pdbmanager
    }
    // Places the annotations given in the file's frame.
    void SetTransform(const glm::mat4&)
    {
        // pending: foundation/pdbmanager
    }
};
