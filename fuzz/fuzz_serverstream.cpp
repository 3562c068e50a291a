// TCP pieces into the session server: the input is cut into pieces at each
// "\nORVFUZZ-FILE\n" line and each piece arrives on the joined client's
// slot port, on a connection that proved the join. Whatever arrives, the server keeps its client, its record stays
// whole and the room's stored form reads back.
#include <string>

#include "joinedserver.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "statesync/worldstate.h"

namespace
{
OrvFuzz::JoinedServer* g_streamServer = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    g_streamServer = new OrvFuzz::JoinedServer(OrvFuzz::JoinServer());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    MultiplayerServer& server = *g_streamServer->server;
    // Each input is a connection of its own, which proves the join first.
    static uint16_t connection = 0;
    const uint16_t port = static_cast<uint16_t>(40000 + connection++ % 20000);
    const std::string& proof = g_streamServer->linkProof;
    Network::Packet greeting(proof.data(), static_cast<uint16_t>(proof.size()));
    greeting.SetEndpoint(port, 0x7F000001);
    server.HandleStreamPiece(greeting, 1);
    for (const std::string& piece : OrvFuzz::SplitFiles(data, size))
    {
        if (piece.empty() || piece.size() > 65535)
            continue;
        Network::Packet packet(piece.data(), static_cast<uint16_t>(piece.size()));
        packet.SetEndpoint(port, 0x7F000001);
        server.HandleStreamPiece(packet, 1);
    }
    OrvFuzz::Require(server.GetClientInfo().size() == 1 && server.GetClientSlots() == 2u);
    const StateSync::WorldState& state = server.GetWorldState();
    OrvFuzz::Require(state.GetRawGlobalRecord().size() == StateSync::WorldState::k_globalRecordSize);
    QX::FileHandle out(new QX::MemoryFileAppenable(), "out");
    QXSerialisation::WriteWorldState(out, state);
    StateSync::WorldState back;
    OrvFuzz::Require(QXSerialisation::ReadWorldState(
        QX::FileHandle(new QX::MemoryFile(out.GetPointerConst(), out.GetSize()), "in"), back));
    return 0;
}
