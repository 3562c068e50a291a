// Datagrams from a joined client into the session server: the first byte
// says whether the tag is put in front (bit 0) and whether the datagram goes
// unsealed (bit 1; else the client's link seals it, and most inputs then
// reach the items), the rest is the datagram. Whatever arrives, the server keeps its one
// client and its slot, its record stays whole and the room's stored form
// reads back.
#include <string>

#include "joinedserver.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "statesync/worldstate.h"

namespace
{
OrvFuzz::JoinedServer* g_datagramServer = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    g_datagramServer = new OrvFuzz::JoinedServer(OrvFuzz::JoinServer());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 2048)
        return 0;
    MultiplayerServer& server = *g_datagramServer->server;
    // Ten milliseconds an input: neither the client's budget nor the one
    // for datagrams its link does not open runs dry.
    *g_datagramServer->clockMs += 10;
    std::string bytes;
    if (data[0] & 1)
        bytes.assign(PacketFormat::k_tag, PacketFormat::k_tagSize);
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!(data[0] & 2))
        bytes = g_datagramServer->link.Seal(bytes);
    Network::Packet packet(bytes.data(), static_cast<uint16_t>(bytes.size()));
    packet.SetEndpoint(g_datagramServer->clientPort, 0x7F000001);
    server.HandleDatagram(packet);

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
