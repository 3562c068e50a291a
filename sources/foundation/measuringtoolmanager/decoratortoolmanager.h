#pragma once

#include "projectfileio/metadata/dbaccessor.h"

class BaseProject;
class Core;
class GeometryRenderer;

// A project's arrows and boxes. Only what the engine calls so far.
class DecoratorToolManager
{
public:
    void InjectCore(Core*)
    {
        // pending: foundation/measuringtoolmanager
    }
    void Update(GeometryRenderer*, BaseProject*, float)
    {
        // pending: foundation/measuringtoolmanager
    }
    void InjectDB(const ProjectIO::DBAccessor&)
    {
        // pending: foundation/measuringtoolmanager
    }
};
