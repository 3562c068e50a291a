#pragma once

#include "projectfileio/metadata/dbaccessor.h"

class BaseProject;
class Core;
class GeometryRenderer;

// A project's labels. Only what the engine calls so far.
class LabelManager
{
public:
    explicit LabelManager(Core*)
    {
        // pending: foundation/measuringtoolmanager
    }
    void Update(BaseProject*, GeometryRenderer*)
    {
        // pending: foundation/measuringtoolmanager
    }
    void InjectDB(const ProjectIO::DBAccessor&)
    {
        // pending: foundation/measuringtoolmanager
    }
};
