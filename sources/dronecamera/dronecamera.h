#pragma once

#include "engine/screenbuffersizes.h"

// The studio camera. Only what the engine calls so far.
class DroneCamera
{
public:
    void SetCaptureSize(const QX::ScreenBufferSizes&)
    {
        // pending: dronecamera
    }
    bool GetIsDroneEnabled() const
    {
        // pending: dronecamera
        return false;
    }
};
