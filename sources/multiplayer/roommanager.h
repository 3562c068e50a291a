#pragma once

#include <string>

#include "qxframework/qxexport.h"

class Core;
class ITransformation;
namespace QX
{
class SceneNode;
}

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

    // The room's root scene node; null while the room is hidden.
    QX::SceneNode* GetNode() const
    {
        // pending: multiplayer
        return nullptr;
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
