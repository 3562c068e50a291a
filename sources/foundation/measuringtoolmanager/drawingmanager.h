#pragma once

class Core;

// A project's freehand drawings. Only what the engine calls so far.
class DrawingManager
{
public:
    explicit DrawingManager(Core*)
    {
        // pending: foundation/measuringtoolmanager
    }
    void Update(float)
    {
        // pending: foundation/measuringtoolmanager
    }
};
