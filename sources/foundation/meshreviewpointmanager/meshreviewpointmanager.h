#pragma once

#include "projectfileio/metadata/dbaccessor.h"

class BaseProject;
class GeometryRenderer;
class RoomManager;

// A project's mesh review markers. Only what the engine calls so far.
class MeshReviewPointManager
{
public:
    void Update(GeometryRenderer*, RoomManager*, BaseProject*)
    {
        // pending: foundation/meshreviewpointmanager
    }
    void InjectDB(const ProjectIO::DBAccessor&)
    {
        // pending: foundation/meshreviewpointmanager
    }
};
