#pragma once

#include "projectfileio/metadata/dbaccessor.h"

class BaseProject;
class GeometryRenderer;

// A project's point traces. Only what the engine calls so far.
class PointTraceManager
{
public:
    void Update(GeometryRenderer*, BaseProject*)
    {
        // pending: foundation/pointtracemanager
    }
    void InjectDB(const ProjectIO::DBAccessor&)
    {
        // pending: foundation/pointtracemanager
    }
};
