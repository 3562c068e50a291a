// Moving bytes between engines, each figure next to a baseline measured in
// the same run:
// - snapshot deltas: bdelta_diff's time and patch size for an 8,210-byte
//   global record and a 2,520-byte slot table with 1, 10, 100 and 1,000
//   bytes changed, against Debian's `xdelta3 -e -9` on the same files (its
//   time includes starting the program);
// - 1,400-byte datagrams per second through a pair of UDP managers against
//   a plain blocking sendto/recvfrom loop on two sockets;
// - the cost of a Send call to the caller against one blocking sendto.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "benchsupport.h"
#include "multiplayer/bdelta.h"
#include "logging/logging.h"
#include "network/udppacketmanager.h"

namespace
{
constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kDatagram = 1400;

void WriteBytes(const std::string& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// The size is the position after seeking to the end. A file that cannot be opened gives -1, which
// the table prints as it stands.
long FileSize(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return -1;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    return size;
}

// A snapshot's bytes: a record of floats, flags and zero padding, and a slot
// table of short strings and counts.
std::string Snapshot(std::mt19937& rng)
{
    // All bytes start at zero, so the two thirds of the record's words that the loop skips remain
    // as the padding.
    std::string bytes(8210 + 2520, '\0');
    for (size_t i = 0; i < 8210; i += 4)
        if (rng() % 3 == 0)
        {
            const float value = static_cast<float>(rng() % 1000) / 7.0f;
            // 8,210 is not a multiple of 4: the last word starts at 8,208 and has only 2 bytes
            // left. The min keeps the copy from running into the slot table.
            std::memcpy(&bytes[i], &value, std::min<size_t>(4, 8210 - i));
        }
    // Every index divisible by 17 gets a count from 0 to 31 and the 16 between them get letters.
    // The first count falls on 8,211, which is 17 times 483.
    for (size_t i = 8210; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 17 == 0 ? rng() % 32 : 'a' + rng() % 26);
    return bytes;
}

void DeltaFigures(const std::string& folder)
{
    // The fixed seed gives the same snapshot and the same changes in each run, so figures from
    // different runs can be compared.
    std::mt19937 rng(3);
    const std::string old = Snapshot(rng);
    std::printf("snapshot deltas (%zu bytes)\n", old.size());
    std::printf("  %8s  %12s %10s  %14s %12s\n", "changed", "bdelta us", "bytes", "xdelta3 -9 ms", "bytes");
    for (int changed : {1, 10, 100, 1000})
    {
        std::string now = old;
        // The XOR value runs from 1 to 255 and is never 0, so each step alters the byte it picks.
        // A position can be picked twice, so 1,000 steps may leave somewhat fewer than 1,000 bytes
        // different.
        for (int i = 0; i < changed; ++i)
            now[rng() % now.size()] ^= static_cast<char>(1 + rng() % 255);
        size_t size = 0;
        const double seconds = OrvBench::BestSeconds(
            [&] {
                // The diff hands back a patch that the caller must free. Freeing it here keeps
                // repeated runs from piling up memory and counts toward the time. The size
                // outlives the lambda for the table.
                void* patch = nullptr;
                bdelta_diff(old.data(), old.size(), now.data(), now.size(), &patch, &size);
                std::free(patch);
            },
            9);
        const std::string oldPath = folder + "/old.bin";
        const std::string newPath = folder + "/new.bin";
        const std::string outPath = folder + "/patch.vcdiff";
        WriteBytes(oldPath, old);
        WriteBytes(newPath, now);
        // A value no real run reaches. If it is still there after the loop, no xdelta3 run
        // succeeded, and the patch size is printed as -1.
        double xdeltaSeconds = 1e300;
        for (int run = 0; run < 3; ++run)
        {
            // The -f lets the later runs overwrite the first one's patch, and -s names the old
            // snapshot as the source to encode against.
            const OrvBench::ChildRun child =
                OrvBench::RunChild({"xdelta3", "-e", "-9", "-f", "-s", oldPath, newPath, outPath}, true);
            if (child.ok)
                xdeltaSeconds = std::min(xdeltaSeconds, child.seconds);
        }
        std::printf("  %8d  %12.1f %10zu  %14.2f %12ld\n", changed, seconds * 1e6, size, xdeltaSeconds * 1e3,
                    xdeltaSeconds < 1e300 ? FileSize(outPath) : -1L);
    }
}

// Opens a UDP socket on loopback at a port the system picks and reports that port in host order.
// The caller owns the socket and closes it.
int BoundUdp(uint16_t& port)
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(kLoopback);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    // The address was bound with port 0, so the port really given is known only after asking for
    // it.
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return s;
}

// Datagrams per second that arrive, sender and receiver each on a thread
// of their own; the receiver stops at the count or after a quiet 200 ms.
double PlainDatagramsPerSecond(int count, int& received)
{
    uint16_t port = 0;
    const int receiver = BoundUdp(port);
    uint16_t unused = 0;
    const int sender = BoundUdp(unused);
    timeval quiet{0, 200000};
    // Datagrams can be lost even on loopback. Without the timeout the reader would wait forever
    // for the missing ones and the join below would never return.
    setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof(quiet));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kLoopback);
    to.sin_port = htons(port);
    std::vector<char> bytes(kDatagram, 'd');
    received = 0;
    const auto start = std::chrono::steady_clock::now();
    // Moved on at each arrival, so the rate covers the time up to the last datagram and not the
    // quiet wait after it.
    auto last = start;
    std::thread reader([&] {
        std::vector<char> buffer(32768);
        // The count is tested first, so after the last expected datagram the reader ends at once
        // instead of waiting out the timeout.
        while (received < count && recvfrom(receiver, buffer.data(), buffer.size(), 0, nullptr, nullptr) > 0)
        {
            ++received;
            last = std::chrono::steady_clock::now();
        }
    });
    for (int i = 0; i < count; ++i)
        sendto(sender, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    // The reader alone writes the count and the time of the last arrival while it runs. They may
    // be read here only after the join.
    reader.join();
    close(sender);
    close(receiver);
    return received / std::chrono::duration<double>(last - start).count();
}

double ManagerDatagramsPerSecond(int count, int& received)
{
    uint16_t port = 0;
    // Binds and closes a socket just to learn a free port number, since the packets need the
    // receiver's port as their endpoint.
    close(BoundUdp(port));
    UDPPacketManager receiver(port, kLoopback);
    receiver.Start();
    UDPPacketManager sender(0, kLoopback);
    sender.Start();
    std::vector<char> bytes(kDatagram, 'd');
    Network::Packet packet(bytes.data(), kDatagram);
    packet.SetEndpoint(port, kLoopback);
    received = 0;
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    // All packets are handed over before the first one is taken from the receiver, unlike the
    // plain loop, where a thread reads alongside the sending.
    for (int i = 0; i < count; ++i)
        sender.Send(packet);
    while (received < count && std::chrono::steady_clock::now() - last < std::chrono::milliseconds(200))
    {
        // A null data pointer means nothing is waiting at the moment, not that the stream has
        // ended, so the loop yields and asks again.
        if (receiver.Receive().GetData())
        {
            ++received;
            last = std::chrono::steady_clock::now();
        }
        else
        {
            std::this_thread::yield();
        }
    }
    return received / std::chrono::duration<double>(last - start).count();
}

void DatagramFigures()
{
    const int count = 50000;
    int plainReceived = 0;
    int managerReceived = 0;
    const double plain = PlainDatagramsPerSecond(count, plainReceived);
    const double managed = ManagerDatagramsPerSecond(count, managerReceived);
    std::printf("1,400-byte datagrams (%d sent)\n", count);
    // The arrivals are printed beside each rate because UDP may drop datagrams, and a rate from
    // far fewer arrivals reads differently.
    std::printf("  %-28s %12.0f /s  (%d arrived)\n", "UDP manager pair", managed, managerReceived);
    std::printf("  %-28s %12.0f /s  (%d arrived)\n", "blocking sendto/recvfrom", plain, plainReceived);
}

void SendLatencyFigures()
{
    const int count = 20000;
    uint16_t port = 0;
    // Nobody reads from this socket. It keeps the port open, so the sends have a real destination,
    // and the kernel drops what its buffer cannot hold.
    const int sink = BoundUdp(port);
    std::vector<char> bytes(kDatagram, 's');
    Network::Packet packet(bytes.data(), kDatagram);
    packet.SetEndpoint(port, kLoopback);
    double managerSeconds = 0;
    {
        UDPPacketManager manager(0, kLoopback);
        manager.Start();
        managerSeconds = OrvBench::BestSeconds(
            [&] {
                for (int i = 0; i < count; ++i)
                    manager.Send(packet);
            },
            3);
        // Outside the timing on purpose: the figure is what the caller spends in Send, not the
        // time until the packets are out. Waiting here and ending the block also keeps the manager
        // from running beside the plain loop.
        manager.WaitUntilSent();
    }
    uint16_t unused = 0;
    const int sender = BoundUdp(unused);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kLoopback);
    to.sin_port = htons(port);
    const double plainSeconds = OrvBench::BestSeconds(
        [&] {
            for (int i = 0; i < count; ++i)
                sendto(sender, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        },
        3);
    close(sender);
    close(sink);
    std::printf("caller's time per 1,400-byte send\n");
    // Seconds for the whole batch become microseconds per call: 0.02 s over 20,000 sends is 1 us.
    std::printf("  %-28s %10.2f us\n", "UDPPacketManager::Send", managerSeconds / count * 1e6);
    std::printf("  %-28s %10.2f us\n", "blocking sendto", plainSeconds / count * 1e6);
}
} // namespace

int main()
{
    // The managers' socket messages and worker logs are not figures.
    LoggingFunc = nullptr;
    // A writable array, because mkdtemp replaces the X characters in place. The returned pointer
    // refers to this same array.
    char folderTemplate[] = "/tmp/bench_network.XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (!folder)
        return 1;
    DeltaFigures(folder);
    DatagramFigures();
    SendLatencyFigures();
    std::filesystem::remove_all(folder);
    return 0;
}
