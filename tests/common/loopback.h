#pragma once

// Loopback sockets and free ports for the benchmarks and fuzz targets that
// start a session server (no test framework here: they link none).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace OrvLoopback
{
// A socket of the type (SOCK_STREAM or SOCK_DGRAM) bound to 127.0.0.1:port
// (0: one of the system's choice); -1 when it cannot be bound.
inline int LoopbackSocket(int type, uint16_t port)
{
    const int s = socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        return s;
    if (s >= 0)
        close(s);
    return -1;
}

inline uint16_t PortOf(int s)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A port of 127.0.0.1 that nobody holds now, for a socket of the type; 0
// when none could be had.
inline uint16_t FreeLoopbackPort(int type)
{
    const int s = LoopbackSocket(type, 0);
    const uint16_t port = s >= 0 ? PortOf(s) : 0;
    if (s >= 0)
        close(s);
    return port;
}

// The first of `count` TCP ports of 127.0.0.1 in a row that nobody holds
// now; 0 when none were found.
inline int FreeLoopbackRun(int count)
{
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        const int base = FreeLoopbackPort(SOCK_STREAM);
        bool free = base > 0 && base + count < 65536;
        for (int i = 0; free && i < count; ++i)
        {
            const int s = LoopbackSocket(SOCK_STREAM, static_cast<uint16_t>(base + i));
            free = s >= 0;
            if (s >= 0)
                close(s);
        }
        if (free)
            return base;
    }
    return 0;
}
} // namespace OrvLoopback
