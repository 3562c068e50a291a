#pragma once

#include "projectfileio/metadata/dbaccessor.h"

class BaseProject;
class GeometryRenderer;
class RoomManager;

// Proofreading of a project's counts. Only what the engine calls so far.
class CountProofreader
{
public:
    void Update(float, GeometryRenderer*, RoomManager*, BaseProject*)
    {
        // pending: foundation/countingpointmanager
    }
    void InjectDB(const ProjectIO::DBAccessor&)
    {
        // pending: foundation/countingpointmanager
    }
};
