#pragma once

#include "projectfileio/metadata/dbaccessor.h"

class Core;

namespace QX
{
class Camera;
}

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
    void InjectDB(const ProjectIO::DBAccessor&)
    {
        // pending: foundation/measuringtoolmanager
    }
    // Drops the frame's strokes.
    void ClearFrame()
    {
        // pending: foundation/measuringtoolmanager
    }
    void Draw(QX::Camera*)
    {
        // pending: foundation/measuringtoolmanager
    }
};
