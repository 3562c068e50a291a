#pragma once

#include "projectfileio/metadata/dbaccessor.h"

class BaseProject;
class Core;
class GeometryRenderer;
class LabelTextureFactory;

// A project's onion series. Only what the engine calls so far.
class OnionTrackingManager
{
public:
    void InjectCore(Core*)
    {
        // pending: foundation/oniontrackingmanager
    }
    void Update(BaseProject*, GeometryRenderer*, LabelTextureFactory*)
    {
        // pending: foundation/oniontrackingmanager
    }
    void InjectDB(const ProjectIO::DBAccessor&)
    {
        // pending: foundation/oniontrackingmanager
    }
    // Sends every onion series and their hash to the session.
    void UpdateWorldState()
    {
        // pending: foundation/oniontrackingmanager
    }
};
