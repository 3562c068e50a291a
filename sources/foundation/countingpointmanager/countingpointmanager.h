#pragma once

#include <cstdint>

#include "projectfileio/metadata/dbaccessor.h"

class BaseProject;
class Core;
class GeometryRenderer;
class RoomManager;

// A project's counting points. Only what the engine calls so far.
class CountingPointManager
{
public:
    void InjectCore(Core*)
    {
        // pending: foundation/countingpointmanager
    }
    void Update(float, GeometryRenderer*, RoomManager*, BaseProject*)
    {
        // pending: foundation/countingpointmanager
    }
    // Whether the automatic counter's climbers have finished drawing their
    // temporary points.
    bool GetDrawTempPoints() const
    {
        // pending: foundation/countingpointmanager
        return true;
    }
    // 1 while the counts are proofread.
    int32_t GetState() const
    {
        // pending: foundation/countingpointmanager
        return 0;
    }
    void InjectDB(const ProjectIO::DBAccessor&)
    {
        // pending: foundation/countingpointmanager
    }
};
