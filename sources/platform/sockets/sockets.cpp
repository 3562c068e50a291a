#include "platform/sockets/sockets.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <unistd.h>

namespace Platform
{
int LastSocketError()
{
    return errno;
}

bool IsWouldBlock(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

SocketHandle OpenSocket(int type)
{
    return ::socket(AF_INET, type | SOCK_CLOEXEC, type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP);
}

sockaddr_in MakeEndpoint(uint32_t address, uint16_t port)
{
    sockaddr_in endpoint;
    std::memset(&endpoint, 0, sizeof(endpoint));
    endpoint.sin_family = AF_INET;
    endpoint.sin_addr.s_addr = htonl(address);
    endpoint.sin_port = htons(port);
    return endpoint;
}

int BindSocket(SocketHandle socket, uint32_t address, uint16_t port)
{
    const sockaddr_in endpoint = MakeEndpoint(address, port);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&endpoint), sizeof(endpoint));
}

int SetNonBlocking(SocketHandle socket)
{
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return -1;
    return ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0 ? -1 : 0;
}

int CloseSocket(SocketHandle socket)
{
    // Linux releases the descriptor even when close is interrupted: never
    // retried, or another thread's new descriptor could go.
    return ::close(socket);
}

int ShutdownSend(SocketHandle socket)
{
    return ::shutdown(socket, SHUT_WR);
}

int ShutdownBoth(SocketHandle socket)
{
    return ::shutdown(socket, SHUT_RDWR);
}

int ConnectSocket(SocketHandle socket, const sockaddr* address, socklen_t length, int timeoutMs,
                  const std::atomic<bool>* cancel)
{
    // Non-blocking for the wait: a dropped SYN would otherwise hold the
    // caller for the kernel's two minutes.
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0)
        return -1;
    const auto restore = [&](int result) {
        const int saved = errno;
        ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);
        errno = saved;
        return result;
    };
    if (::connect(socket, address, length) == 0)
        return restore(0);
    if (errno != EINPROGRESS && errno != EINTR)
        return restore(-1);
    // Short slices, so that a cancel is seen soon.
    constexpr int kSliceMs = 50;
    int waited = 0;
    for (;;)
    {
        if (cancel && cancel->load())
        {
            errno = ECANCELED;
            return restore(-1);
        }
        if (timeoutMs > 0 && waited >= timeoutMs)
        {
            errno = ETIMEDOUT;
            return restore(-1);
        }
        const int slice = timeoutMs > 0 ? std::min(kSliceMs, timeoutMs - waited) : kSliceMs;
        pollfd entry{socket, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, slice);
        if (ready < 0 && errno != EINTR)
            return restore(-1);
        if (ready > 0)
            break;
        waited += slice;
    }
    int error = 0;
    socklen_t size = sizeof(error);
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        return restore(-1);
    if (error != 0)
    {
        errno = error;
        return restore(-1);
    }
    return restore(0);
}

SocketHandle AcceptSocket(SocketHandle listening)
{
    for (;;)
    {
        // Linux sockets do not inherit non-blocking mode from the listener.
        const SocketHandle accepted = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted >= 0 || errno != EINTR)
            return accepted;
    }
}

int PollReadable(SocketHandle socket, int timeoutMs)
{
    pollfd entry{socket, POLLIN, 0};
    for (;;)
    {
        const int ready = ::poll(&entry, 1, timeoutMs);
        if (ready >= 0)
            return ready > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
        if (errno != EINTR)
            return -1;
    }
}

int PollSockets(pollfd* entries, size_t count, int timeoutMs)
{
    for (;;)
    {
        const int ready = ::poll(entries, static_cast<nfds_t>(count), timeoutMs);
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

int SetAbortiveClose(SocketHandle socket)
{
    const linger abort{1, 0};
    return ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
}

ssize_t SendBytes(SocketHandle socket, const void* bytes, size_t size)
{
    for (;;)
    {
        const ssize_t sent = ::send(socket, bytes, size, MSG_NOSIGNAL);
        if (sent >= 0 || errno != EINTR)
            return sent;
    }
}

ssize_t SendBytesTo(SocketHandle socket, const void* bytes, size_t size, const sockaddr_in& to)
{
    for (;;)
    {
        const ssize_t sent =
            ::sendto(socket, bytes, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        if (sent >= 0 || errno != EINTR)
            return sent;
    }
}

ssize_t ReceiveBytesFrom(SocketHandle socket, void* buffer, size_t size, sockaddr_in* from)
{
    for (;;)
    {
        sockaddr_in scratch;
        sockaddr_in* target = from ? from : &scratch;
        std::memset(target, 0, sizeof(*target));
        socklen_t length = sizeof(*target);
        const ssize_t received = ::recvfrom(socket, buffer, size, 0, reinterpret_cast<sockaddr*>(target), &length);
        if (received >= 0 || errno != EINTR)
            return received;
    }
}

bool LocalEndpoint(SocketHandle socket, sockaddr_in& endpoint)
{
    socklen_t length = sizeof(endpoint);
    std::memset(&endpoint, 0, sizeof(endpoint));
    return ::getsockname(socket, reinterpret_cast<sockaddr*>(&endpoint), &length) == 0 &&
           endpoint.sin_family == AF_INET;
}

bool PeerEndpoint(SocketHandle socket, sockaddr_in& endpoint)
{
    socklen_t length = sizeof(endpoint);
    std::memset(&endpoint, 0, sizeof(endpoint));
    return ::getpeername(socket, reinterpret_cast<sockaddr*>(&endpoint), &length) == 0 &&
           endpoint.sin_family == AF_INET;
}
bool IsBroadcastAddress(uint32_t address)
{
    if (address == INADDR_BROADCAST)
        return true;
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* entry = interfaces; entry && !found; entry = entry->ifa_next)
        if ((entry->ifa_flags & IFF_BROADCAST) && entry->ifa_broadaddr && entry->ifa_broadaddr->sa_family == AF_INET)
            found = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr.s_addr) == address;
    ::freeifaddrs(interfaces);
    return found;
}
} // namespace Platform
