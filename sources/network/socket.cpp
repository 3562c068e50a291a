#include "network/socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netdb.h>

using Platform::k_invalidSocket;
using Platform::LastSocketError;
using Platform::SocketHandle;

namespace
{
// A new socket of the type into handle, bound to the port when it is not 0;
// false, with the failure printed, when either step fails. A port another
// socket holds is not printed when the caller expects it (a pool's port).
bool OpenAndBind(int type, uint32_t address, int port, SocketHandle& handle, bool takenIsExpected = false)
{
    handle = Platform::OpenSocket(type);
    if (handle == k_invalidSocket)
    {
        std::printf("Error at socket(): %ld\n", static_cast<long>(LastSocketError()));
        return false;
    }
    if (port != 0 && Platform::BindSocket(handle, address, static_cast<uint16_t>(port)) != 0)
    {
        const int error = LastSocketError();
        if (!(takenIsExpected && error == EADDRINUSE))
            std::printf("bind failed with error: %d\n", error);
        return false;
    }
    return true;
}
} // namespace

uint16_t Socket::GetLocalPort()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    sockaddr_in endpoint;
    if (m_socket == k_invalidSocket || !Platform::LocalEndpoint(m_socket, endpoint))
        return 0;
    return ntohs(endpoint.sin_port);
}

// TCPSocket

TCPSocket::TCPSocket(int firstPort, int lastPort, uint32_t bindAddress)
    : m_firstPort(firstPort), m_lastPort(lastPort), m_bindAddress(bindAddress)
{
    Open(firstPort);
}

TCPSocket::~TCPSocket()
{
    Close();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_socket != k_invalidSocket && Platform::CloseSocket(m_socket) != 0)
        std::printf("closesocket failed with error: %d\n", LastSocketError());
    m_socket = k_invalidSocket;
}

void TCPSocket::Open(int port)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_port = port;
    m_used = false;
    m_ended = false;
    // Engines on one machine share the client ports: a port of the pool
    // that another holds is passed over, the system picks one instead.
    m_open = OpenAndBind(SOCK_STREAM, m_bindAddress, port, m_socket, m_lastPort != 0) && port != 0;
}

int TCPSocket::Listen()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (::listen(m_socket, SOMAXCONN) != 0)
    {
        std::printf("listen failed with error: %d\n", LastSocketError());
        if (m_socket != k_invalidSocket)
            Platform::CloseSocket(m_socket);
        m_socket = k_invalidSocket;
        m_open = false;
    }
    const int result = Platform::SetNonBlocking(m_socket);
    if (result != 0)
        std::printf("ioctlsocket failed with error: %ld\n", static_cast<long>(LastSocketError()));
    return result;
}

int TCPSocket::AcceptPending(const std::function<bool(uint32_t)>& admit, SocketHandle* taken, int* error)
{
    if (taken)
        *taken = k_invalidSocket;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_socket == k_invalidSocket)
        return 0;
    const SocketHandle accepted = Platform::AcceptSocket(m_socket);
    if (accepted == k_invalidSocket)
    {
        const int failure = LastSocketError();
        switch (failure)
        {
            // None waiting, a connection that went away before it was
            // taken, or a network error passed on by the kernel.
            case EAGAIN:
#if EWOULDBLOCK != EAGAIN
            case EWOULDBLOCK:
#endif
            case ECONNABORTED:
            case EPROTO:
            case ENETDOWN:
            case ENOPROTOOPT:
            case EHOSTDOWN:
            case ENONET:
            case EHOSTUNREACH:
            case EOPNOTSUPP:
            case ENETUNREACH: return 0;
            default: break;
        }
        // Out of descriptors or memory: the caller waits before it tries
        // again; closing the listener would end the port for good.
        if (error)
            *error = failure;
        return -1;
    }
    if (admit)
    {
        sockaddr_in peer{};
        if (!Platform::PeerEndpoint(accepted, peer) || !admit(ntohl(peer.sin_addr.s_addr)))
        {
            Platform::CloseSocket(accepted);
            return 1;
        }
    }
    m_clients.push_back(accepted);
    if (taken)
        *taken = accepted;
    return 1;
}

// The own socket is done with: a fresh one on the next port of the range,
// wrapping to the first.
void TCPSocket::Reassign()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_socket != k_invalidSocket && Platform::CloseSocket(m_socket) != 0)
        std::printf("closing TCP socket for re-assignment failed with: %d\n", LastSocketError());
    m_socket = k_invalidSocket;
    Open(m_port < m_lastPort ? m_port + 1 : m_firstPort);
}

int TCPSocket::Connect(uint32_t address, uint16_t port, int timeoutMs, const std::atomic<bool>* cancel)
{
    char portText[8];
    char addressText[16];
    std::snprintf(portText, sizeof(portText), "%d", static_cast<int>(port));
    std::snprintf(addressText, sizeof(addressText), "%d.%d.%d.%d", static_cast<int>((address >> 24) & 0xFF),
                  static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 8) & 0xFF),
                  static_cast<int>(address & 0xFF));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const int lookup = ::getaddrinfo(addressText, portText, &hints, &found);
    if (lookup != 0)
    {
        std::printf("getaddrinfo failed with error: %d\n", lookup);
        return lookup;
    }

    SocketHandle socket = k_invalidSocket;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_used)
            Reassign();
        m_used = true;
        socket = m_socket;
    }
    // Every port of the range once, and one port of the system's choice.
    int reassignments = std::max(0, m_lastPort - m_firstPort) + 2;
    while (Platform::ConnectSocket(socket, found->ai_addr, found->ai_addrlen, timeoutMs, cancel) != 0)
    {
        const int error = LastSocketError();
        std::printf("connecting TCP socket failed with: %d\n", error);
        // The local port is taken, or the socket can no longer connect.
        if (error == EADDRINUSE || error == EADDRNOTAVAIL || error == ENOTSOCK || error == EBADF || error == EISCONN)
        {
            if (reassignments-- == 0)
            {
                ::freeaddrinfo(found);
                return -1;
            }
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            Reassign();
            m_used = true;
            socket = m_socket;
            continue;
        }
        // Refused, unreachable, timed out or cancelled: no connection.
        ::freeaddrinfo(found);
        return -1;
    }
    ::freeaddrinfo(found);
    const int result = Platform::SetNonBlocking(socket);
    if (result != 0)
        std::printf("ioctlsocket failed with error: %ld\n", static_cast<long>(LastSocketError()));
    return result;
}

SocketHandle TCPSocket::GetSocket()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_socket;
}

std::vector<SocketHandle> TCPSocket::GetClientSockets()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_clients;
}

bool TCPSocket::IsUsable(SocketHandle socket) const
{
    if (socket == k_invalidSocket)
        return false;
    if (socket == m_socket)
        return !m_ended;
    return std::find(m_clients.begin(), m_clients.end(), socket) != m_clients.end();
}

void TCPSocket::RemoveClient(SocketHandle socket)
{
    const auto found = std::find(m_clients.begin(), m_clients.end(), socket);
    if (found != m_clients.end())
        m_clients.erase(found);
}

int TCPSocket::Receive(SocketHandle socket, char* buffer, int size, sockaddr_in* from)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // A socket closed meanwhile reads as a socket that is none.
    if (!IsUsable(socket))
    {
        errno = ENOTSOCK;
        return -1;
    }
    const ssize_t received = Platform::ReceiveBytesFrom(socket, buffer, static_cast<size_t>(size), from);
    if (received < 0)
    {
        const int error = LastSocketError();
        if (Platform::IsWouldBlock(error))
            return -1;
        std::printf("Error at TCPSocket's recvfrom(): %ld\n", static_cast<long>(error));
        CloseClient(socket, false);
        errno = error;
        return -1;
    }
    // A stream socket names no sender: its peer is the sender.
    if (from && from->sin_family != AF_INET)
        Platform::PeerEndpoint(socket, *from);
    return static_cast<int>(received);
}

int TCPSocket::Send(SocketHandle socket, const void* bytes, int size, int* error)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!IsUsable(socket))
    {
        if (error)
            *error = ENOTSOCK;
        return -1;
    }
    const ssize_t sent = Platform::SendBytes(socket, bytes, static_cast<size_t>(size));
    if (sent < 0 && error)
        *error = LastSocketError();
    return static_cast<int>(sent);
}

void TCPSocket::CloseClient(SocketHandle socket, bool shutdownFirst)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (socket == m_socket)
    {
        // Our own connection ended: no more reads or writes on it, and the
        // handle waits for the reconnect that replaces it.
        if (!m_ended)
            Platform::ShutdownBoth(socket);
        m_ended = true;
        m_used = true;
        return;
    }
    if (std::find(m_clients.begin(), m_clients.end(), socket) == m_clients.end())
        return;
    if (shutdownFirst && Platform::ShutdownSend(socket) != 0)
        std::printf("client TCP shutdown failed with error: %d\n", LastSocketError());
    if (Platform::CloseSocket(socket) != 0)
        std::printf("client TCP closesocket failed with error: %d\n", LastSocketError());
    // Closed either way on Linux: forget it, or its number could come back
    // as another descriptor.
    RemoveClient(socket);
}

void TCPSocket::AbortClient(SocketHandle socket)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (socket == m_socket || std::find(m_clients.begin(), m_clients.end(), socket) == m_clients.end())
        return;
    Platform::SetAbortiveClose(socket);
    CloseClient(socket, false);
}

void TCPSocket::Close()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_open && m_socket != k_invalidSocket && Platform::ShutdownSend(m_socket) != 0 && errno != ENOTCONN)
        std::printf("TCP shutdown failed with error: %d\n", LastSocketError());
    m_open = false;
    if (m_socket != k_invalidSocket)
    {
        m_used = true;
        m_ended = true;
    }
    for (SocketHandle client : m_clients)
    {
        if (Platform::ShutdownSend(client) != 0)
            std::printf("client TCP shutdown failed with error: %d\n", LastSocketError());
        if (Platform::CloseSocket(client) != 0)
            std::printf("client TCP closesocket failed with error: %d\n", LastSocketError());
    }
    m_clients.clear();
}

uint16_t TCPSocket::GetLocalPort()
{
    return Socket::GetLocalPort();
}

// UDPSocket

UDPSocket::UDPSocket(int port, uint32_t bindAddress)
{
    m_open = OpenAndBind(SOCK_DGRAM, bindAddress, port, m_socket) && port != 0;
}

UDPSocket::~UDPSocket()
{
    if (m_socket != k_invalidSocket && Platform::CloseSocket(m_socket) != 0)
        std::printf("closesocket failed with error: %d\n", LastSocketError());
}

void UDPSocket::SetBroadcast(bool on)
{
    const int value = on ? 1 : 0;
    if (::setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &value, sizeof(value)) != 0)
        std::printf("setsockopt failed with error: %d\n", LastSocketError());
}

int UDPSocket::ReceiveFrom(char* buffer, int size, sockaddr_in* from)
{
    const ssize_t received = Platform::ReceiveBytesFrom(m_socket, buffer, static_cast<size_t>(size), from);
    if (received < 0 && !m_closed)
        std::printf("Error at recvfrom(): %ld\n", static_cast<long>(LastSocketError()));
    return static_cast<int>(received);
}

int UDPSocket::SendTo(const void* bytes, int size, const sockaddr_in& to)
{
    const ssize_t sent = Platform::SendBytesTo(m_socket, bytes, static_cast<size_t>(size), to);
    if (sent < 0)
    {
        // Kept for the caller, whatever printing does to errno.
        const int error = LastSocketError();
        std::printf("Error at sendto(): %ld\n", static_cast<long>(error));
        errno = error;
    }
    // A socket without a port has one after its first send.
    m_open = true;
    return static_cast<int>(sent);
}

void UDPSocket::Close()
{
    m_closed = true;
    // On an unconnected datagram socket this reports ENOTCONN but still
    // wakes the receivers.
    Platform::ShutdownBoth(m_socket);
}
