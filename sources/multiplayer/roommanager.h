#pragma once

#include <string>

#include "qxframework/qxexport.h"

class Core;
class ITransformation;
class Raster;

// The virtual meeting room: its furniture, seats and the progress bar that
// long transfers show in it.
class ORV_API RoomManager
{
public:
    void Init(Core* core);

    // The room's progress bar, passed on to the host's progress-bar callback.
    void OpenProgressBar(const std::string& title);
    // Fractions that are not finite, or 1 or more, are ignored.
    void UpdateProgressBar(float fraction);
    void CloseProgressBar();

    // The room television: what it shows (0 the default picture), and a
    // picture of its own.
    void SetDisplayState(int)
    {
        // pending: multiplayer
    }
    void ClearFrameBuffer()
    {
        // pending: multiplayer
    }
    void DisplayRaster(const Raster&, bool)
    {
        // pending: multiplayer
    }
    bool GetRoomVisibilityState() const
    {
        // pending: multiplayer
        return false;
    }
    void SetRoomVisibleState(bool)
    {
        // pending: multiplayer
    }
    // Places a project in front of the user's chair (mirror mode).
    void MoveTransformToFrontOfChair(ITransformation*)
    {
        // pending: multiplayer
    }
};
