// The session client's receive path and frame, each next to a baseline
// measured in the same run:
// - a full snapshot (record and slot table in datagram pieces) and a delta
//   taken in, against copying their bytes;
// - Update at 90 Hz while the own head and hands change and a delta with 32
//   users' heads and hands comes each frame, against copying the frame's
//   bytes; and the heap allocations of one steady frame.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "benchsupport.h"
#include "clientprobe.h"
#include "configsettings/configmanager.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
std::atomic<long> g_allocations{0};
using StateSync::WorldState;

template <typename T>
void Put(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

std::string Datagram(uint32_t sequence, const std::string& body, uint16_t groupID, uint16_t groupSize)
{
    UDPPacketHeader header;
    header.sequence = sequence;
    header.type = PT_SNAPSHOT;
    header.groupID = groupID;
    header.groupSize = groupSize;
    std::string d(PacketFormat::k_tag, 4);
    d.append(reinterpret_cast<const char*>(&header), sizeof(header));
    return d + body;
}

// A snapshot's datagrams: each repeats slot and id, the body spread over
// as many as it needs.
std::vector<Network::Packet> Snapshot(uint32_t& sequence, uint32_t id, uint32_t base, const std::string& record,
                                      const std::string& table, uint16_t port)
{
    std::string stream;
    Put(stream, base);
    Put(stream, static_cast<uint32_t>(record.size()));
    stream += record;
    Put(stream, static_cast<uint32_t>(table.size()));
    stream += table;
    const size_t room = PacketFormat::k_maxDatagram - PacketFormat::k_headSize - 8;
    const size_t n = (stream.size() + room - 1) / room;
    std::vector<Network::Packet> packets;
    for (size_t i = 0; i < n; ++i)
    {
        std::string body;
        Put(body, uint32_t(3));
        Put(body, id);
        body += stream.substr(i * room, room);
        const std::string d = Datagram(sequence++, body, static_cast<uint16_t>(i), static_cast<uint16_t>(n));
        packets.emplace_back(d.data(), static_cast<uint16_t>(d.size()));
        packets.back().SetEndpoint(port, 0x7F000001);
    }
    return packets;
}

// A patch of the operation form: equal runs copied, the others replaced.
std::string OpPatch(const std::string& from, const std::string& to)
{
    std::string patch(1, '\x0B');
    auto op = [&](int code, size_t length) {
        patch.push_back(static_cast<char>(16 + code));
        for (int shift = 24; shift >= 0; shift -= 8)
            patch.push_back(static_cast<char>((length >> shift) & 255));
    };
    for (size_t at = 0; at < to.size();)
    {
        size_t end = at;
        const bool same = from[at] == to[at];
        while (end < to.size() && (from[end] == to[end]) == same)
            ++end;
        if (same)
            op(1, end - at);
        else
        {
            op(2, end - at);
            op(3, end - at);
            patch += to.substr(at, end - at);
        }
        at = end;
    }
    return patch;
}

// A record of 32 users whose heads and hands moved to the frame's places.
std::string Moved(int frame)
{
    WorldState state;
    state.Reset();
    WorldState::GlobalRecord* r = state.GetGlobalRecord();
    r->SnapshotID = static_cast<uint32_t>(frame);
    for (int user = 0; user < 32; ++user)
    {
        glm::mat4 m(1.0f);
        m[3] = glm::vec4(static_cast<float>(frame), static_cast<float>(user), 1.5f, 1.0f);
        r->HeadTransform[user] = m;
        r->HandleTransforms[0][user] = m;
        r->HandleTransforms[1][user] = m;
    }
    return state.GetRawGlobalRecord();
}

double MemcpySeconds(size_t bytes)
{
    std::vector<char> from(bytes, 1), to(bytes);
    const double seconds = OrvBench::BestSeconds([&] { std::memcpy(to.data(), from.data(), bytes); }, 9);
    if (to[bytes / 2] == 7)
        std::printf(" ");
    return seconds;
}
} // namespace

void* operator new(size_t size)
{
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

int main()
{
    // The shipped settings, as an engine has them: a setting missing from
    // memory is looked for on disk at every read, and Update reads the
    // user's name, colour and avatar every frame.
    if (OrvBench::EngineBenchFolder("bench_client", ORV_RESOURCES_SOURCE).empty())
        return 1;
    QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
    ConfigManager::LoadConfig();
    ConfigManager::SetIntVariableInMemory("localUDP", 0);
    ConfigManager::SetIntVariableInMemory("clientTCPFirst", 0);
    ConfigManager::SetIntVariableInMemory("clientTCPLast", 0);
    const uint16_t port = 9; // nobody answers: the client only receives what the bench hands it
    ConfigManager::SetIntVariableInMemory("serverUDP", port);
    ConfigManager::SetIntVariableInMemory("slotTCPBase", 1);
    WorldState live;
    MultiplayerClient client(&live);
    client.Init();
    ServerInfo server;
    server.address = 0x7F000001;
    server.name = "bench";
    server.procHash = StateProcessorRegister::GetProcessorHash();
    server.nonce = "nonce";
    client.Connect(server, "code");

    WorldState room;
    room.Reset();
    const std::string table = room.GetRawSlotTable();
    uint32_t sequence = 1, id = 1;
    std::string last = Moved(0);
    for (const Network::Packet& p : Snapshot(sequence, id, 0, last, table, port))
        MultiplayerClientProbe::Receive(client, p);

    // Full snapshots.
    const double full = OrvBench::BestSeconds(
        [&] {
            for (const Network::Packet& p : Snapshot(sequence, ++id, 0, last, table, port))
                MultiplayerClientProbe::Receive(client, p);
        },
        21);
    const size_t fullBytes = last.size() + table.size();
    const double fullCopy = MemcpySeconds(fullBytes);
    std::printf("full snapshot   %7zu bytes  %9.1f us   memcpy %7.2f us (%.0fx)\n", fullBytes, full * 1e6,
                fullCopy * 1e6, full / fullCopy);

    // Deltas of 32 users' moves, made before the clock runs.
    const std::string samePatch = OpPatch(table, table);
    const int runs = 21;
    int frame = 1;
    std::vector<std::vector<Network::Packet>> deltas;
    size_t deltaBytes = 0;
    for (int run = 0; run < runs; ++run)
    {
        const std::string next = Moved(++frame);
        const std::string patch = OpPatch(last, next);
        deltaBytes = patch.size() + samePatch.size();
        deltas.push_back(Snapshot(sequence, id + 1 + run, id + run, patch, samePatch, port));
        last = next;
    }
    size_t taken = 0;
    const double delta = OrvBench::BestSeconds(
        [&] {
            for (const Network::Packet& p : deltas[taken])
                MultiplayerClientProbe::Receive(client, p);
            ++taken;
        },
        runs);
    id += runs;
    const double deltaCopy = MemcpySeconds(deltaBytes);
    std::printf("delta snapshot  %7zu bytes  %9.1f us   memcpy %7.2f us (%.0fx)\n", deltaBytes, delta * 1e6,
                deltaCopy * 1e6, delta / deltaCopy);

    // Frames at 90 Hz: own head and hands, one delta in, Update.
    MultiplayerClientProbe::Joined(client, 3);
    const int frames = 90;
    std::vector<std::vector<Network::Packet>> incoming;
    std::string base = last;
    for (int f = 0; f < frames; ++f)
    {
        const std::string next = Moved(frame + 1 + f);
        incoming.push_back(Snapshot(sequence, id + 1 + f, id + f, OpPatch(base, next), samePatch, port));
        base = next;
    }
    glm::mat4 head(1.0f);
    long allocations = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f)
    {
        const long before = g_allocations;
        head[3][0] = static_cast<float>(f);
        client.UpdateHeadTransform(head);
        client.UpdateHandleTransforms(head, head);
        for (const Network::Packet& p : incoming[f])
            MultiplayerClientProbe::Receive(client, p);
        client.Update(1.0f / 90.0f);
        if (f == frames - 1)
            allocations = g_allocations - before;
    }
    const double perFrame =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
    std::printf("Update at 90 Hz, 32 users    %9.1f us a frame   memcpy of the state %7.2f us   %ld heap "
                "allocations in a steady frame\n",
                perFrame * 1e6, fullCopy * 1e6, allocations);
    return 0;
}
