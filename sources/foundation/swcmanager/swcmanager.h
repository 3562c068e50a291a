#pragma once

class BaseProject;
class GeometryRenderer;

// A project's neuron skeletons. Only what the engine calls so far.
class SWCManager
{
public:
    // Rebuilds the skeleton geometry into a renderer (on the task pool).
    void Update(GeometryRenderer*, BaseProject*)
    {
        // pending: foundation/swcmanager
    }
    // What must be drawn every frame, on the main thread.
    void UpdateSynchronous(GeometryRenderer*, BaseProject*)
    {
        // pending: foundation/swcmanager
    }
};
