#pragma once

#include <cstdint>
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
    // The current render's active variant number.
    void UpdateShaderVariant(int)
    {
        // pending: multiplayer
    }
    // The local user's slot, -1 without a session.
    int GetUserId() const
    {
        // pending: multiplayer
        return -1;
    }
    // Bit i set while client slot i is in use.
    uint32_t GetClientSlots() const
    {
        // pending: multiplayer
        return 0;
    }
    // The local user's shared geometry text of this frame.
    void UpdateUserGeometry(const std::string&)
    {
        // pending: multiplayer
    }
};
