#pragma once

#include <string>

// The multiplayer session client. Only what the engine calls so far.
class MultiplayerClient
{
public:
    enum State
    {
        Disconnected = 0,
        Connecting = 1,
        Connected = 2,
        Recording = 3,
        Paused = 4,
    };

    State GetState() const
    {
        // pending: multiplayer
        return Disconnected;
    }
    // Connected or recording.
    bool IsActiveState() const
    {
        // pending: multiplayer
        return false;
    }
    void UpdateSpinData(bool)
    {
        // pending: multiplayer
    }
    // The current render's values (JSON text) of the bound project, and of
    // the attached project.
    void UpdateShaderUniforms(const std::string&)
    {
        // pending: multiplayer
    }
    void UpdateAttachedShaderUniforms(const std::string&)
    {
        // pending: multiplayer
    }
};
