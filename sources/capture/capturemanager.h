#pragma once

#include "foundation/voxels/raster/raster.h"

class ovApplication;

// Screenshots, thumbnails and video captures. Only what the engine calls so far.
class CaptureManager
{
public:
    void Update(float)
    {
        // pending: capture
    }

    // Renders a due capture off screen.
    void DoOffScreenRender(ovApplication*)
    {
        // pending: capture
    }

    void OnScreenRenderDone(ovApplication*)
    {
        // pending: capture
    }

    bool GetIsThumbnailCapture() const
    {
        // pending: capture
        return false;
    }

    bool GetIsSeekThumbnailCapture() const
    {
        // pending: capture
        return false;
    }
    // The picture captured last.
    Raster GetLastRaster() const
    {
        // pending: capture
        return Raster();
    }
};
