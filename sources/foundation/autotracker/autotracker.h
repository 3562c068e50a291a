#pragma once

#include "projectfileio/metadata/dbaccessor.h"

class GeometryRenderer;

class Core;

// Boxes tracked over a time series. Only what the engine calls so far.
class AutoTracker
{
public:
    AutoTracker(Core*, bool /*attached*/)
    {
        // pending: foundation/autotracker
    }
    // Reads "voxelSize" and "autoTracking::boxes".
    void InjectDB(const ProjectIO::DBAccessor&)
    {
        // pending: foundation/autotracker
    }

    void Update(GeometryRenderer*)
    {
        // pending: foundation/autotracker
    }
};
