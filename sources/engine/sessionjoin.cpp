#include "engine/sessionjoin.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include "engine/core.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"

namespace
{
// Whether the address (host order) names this machine: loopback or one of
// its interfaces.
bool IsOwnAddress(uint32_t address)
{
    if ((address >> 24) == 127)
        return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool own = false;
    for (const ifaddrs* entry = list; entry && !own; entry = entry->ifa_next)
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET)
            own = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr) == address;
    freeifaddrs(list);
    return own;
}
} // namespace

void ConnectToSession(Core& core, const ServerInfo& server, const std::string& accessCode, const std::string& hostToken)
{
    MultiplayerClient* client = core.GetMultiplayerClient();
    if (!client) // the data-only Core has none
        return;
    MultiplayerServer* local = core.GetLocalServer();
    // The client and the local server share the UDP port setting, so a
    // server at one of this machine's addresses answering under the local
    // server's name while it runs is that server.
    const std::string token = local && local->IsRunning() ? local->GetHostToken() : std::string();
    const bool own = !token.empty() && server.name == local->GetServerName() && IsOwnAddress(server.address);
    client->SetHostToken(own ? token : hostToken);
    // The host proves itself with the token; the voices' key still comes
    // from the room's code, which its own server knows.
    client->Connect(server, own && accessCode.empty() ? local->GetAccessCode() : accessCode);
}
