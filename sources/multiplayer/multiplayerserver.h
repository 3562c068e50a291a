#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The local multiplayer server. Only what the engine calls so far.
class MultiplayerServer
{
public:
    // A connected client as the server sees it.
    struct ClientInfo
    {
        uint32_t ip = 0; // most significant byte first in the dotted form
        int32_t port = 0;
        int32_t loss = 0; // per cent
        std::string name;
    };

    bool IsRunning() const
    {
        // pending: multiplayer
        return false;
    }

    // One record per connected client.
    std::vector<ClientInfo> GetClientInfo() const
    {
        // pending: multiplayer
        return {};
    }

    // Read under the server's lock.
    std::string GetServerName() const
    {
        // pending: multiplayer
        return std::string();
    }
};
