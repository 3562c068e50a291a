#pragma once

#include "projectfileio/metadata/dbaccessor.h"

class Core;

// A project's cut-plane colours and flags. Only what the engine calls so
// far.
class CutPlaneManager
{
public:
    explicit CutPlaneManager(Core*)
    {
        // pending: foundation/measuringtoolmanager
    }
    void InjectDB(const ProjectIO::DBAccessor&)
    {
        // pending: foundation/measuringtoolmanager
    }
};
