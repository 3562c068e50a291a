// Bytes as what a joined session client receives (pieces split at an
// "ORVFUZZ-FILE" line): a piece starting with 'T' is a piece of the TCP
// stream, any other a datagram from the server's own endpoint. Nothing may
// break the client, and its live state always keeps a whole record.
#include <string>
#include <vector>

#include "../tests/multiplayer/clientprobe.h"
#include "configsettings/configmanager.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    ConfigManager::SetIntVariableInMemory("localUDP", 0);
    ConfigManager::SetIntVariableInMemory("clientTCPFirst", 0);
    ConfigManager::SetIntVariableInMemory("clientTCPLast", 0);
    // Nobody listens there: a named slot's connection fails at once.
    ConfigManager::SetIntVariableInMemory("slotTCPBase", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StateSync::WorldState live;
    MultiplayerClient client(&live);
    client.Init();
    ServerInfo server;
    server.address = 0x7F000001;
    server.name = "fuzz";
    server.procHash = StateProcessorRegister::GetProcessorHash();
    server.nonce = "nonce";
    client.Connect(server, "code");
    const uint16_t port = static_cast<uint16_t>(ConfigManager::GetIntVariable("serverUDP"));
    bool first = true;
    for (const std::string& piece : OrvFuzz::SplitFiles(data, size))
    {
        const std::string bytes = piece.substr(0, 65535);
        if (!bytes.empty() && bytes[0] == 'T')
        {
            MultiplayerClientProbe::ReceiveStream(client, bytes.substr(1));
            continue;
        }
        Network::Packet packet(bytes.data(), static_cast<uint16_t>(bytes.size()));
        packet.SetEndpoint(port, server.address);
        MultiplayerClientProbe::Receive(client, packet, first);
        first = false;
    }
    OrvFuzz::Require(live.GetRawGlobalRecord().size() == sizeof(StateSync::WorldState::GlobalRecord));
    OrvFuzz::Require(MultiplayerClientProbe::Received(client).size() <= 33);
    return 0;
}
