#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/sockets/sockets.h"

// The socket wrappers under the packet managers. Failures are printed to
// standard output with their errno value.
class Socket
{
public:
    virtual ~Socket() = default;
    virtual void Close() = 0;
    // The bound local port, 0 when the socket has none.
    virtual uint16_t GetLocalPort();
    virtual bool IsOpen() { return m_open; }

protected:
    Platform::SocketHandle m_socket = Platform::k_invalidSocket;
    std::atomic<bool> m_open{false};
    // Guards the handles against being closed while another thread uses them.
    std::recursive_mutex m_lock;
};

// A TCP socket that either listens and keeps the connections it accepted, or
// connects from a port of its local range.
class TCPSocket : public Socket
{
public:
    // Opens on the first port (0: a port of the system's choice at connect);
    // a last port of 0 makes the range one port.
    TCPSocket(int firstPort, int lastPort, uint32_t bindAddress);
    ~TCPSocket() override;

    // A fresh socket bound to the port (not bound when 0); open only after
    // a successful bind.
    void Open(int port);
    // Listens (non-blocking); the result of switching to non-blocking mode.
    int Listen();
    // Takes one waiting connection without waiting: 1 when one was taken
    // (into `accepted`; k_invalidSocket when `admit` refused its peer
    // address, host order, and it was closed at once), 0 when none waits,
    // -1 when accepting failed (its errno in `error`; out of descriptors,
    // for instance). The listener stays open whatever happens.
    int AcceptPending(const std::function<bool(uint32_t)>& admit = nullptr,
                      Platform::SocketHandle* accepted = nullptr, int* error = nullptr);
    // Connects this socket, moving on through the port range while the local
    // port is taken; each attempt waits at most timeoutMs (0: no limit) and
    // stops soon after `cancel` turns true. -1 when it gives up or the peer
    // cannot be reached; otherwise 0, the error of the non-blocking switch or
    // the address lookup's error.
    int Connect(uint32_t address, uint16_t port, int timeoutMs = 0, const std::atomic<bool>* cancel = nullptr);
    Platform::SocketHandle GetSocket();
    std::vector<Platform::SocketHandle> GetClientSockets();
    // recvfrom on the socket; the sender is its peer. A would-block result
    // passes silently; another error closes the socket.
    int Receive(Platform::SocketHandle socket, char* buffer, int size, sockaddr_in* from);
    // One send on the socket; its errno in `error` when it fails.
    int Send(Platform::SocketHandle socket, const void* bytes, int size, int* error);
    void CloseClient(Platform::SocketHandle socket, bool shutdownFirst);
    // Closes an accepted connection at once, its unsent bytes dropped.
    void AbortClient(Platform::SocketHandle socket);
    // Shuts this socket down and closes every accepted one. The handle itself
    // goes at destruction or when a connect needs a fresh socket.
    void Close() override;
    uint16_t GetLocalPort() override;

private:
    bool IsUsable(Platform::SocketHandle socket) const;
    void Reassign();
    void RemoveClient(Platform::SocketHandle socket);

    int m_port = 0;
    int m_firstPort = 0;
    int m_lastPort = 0;
    uint32_t m_bindAddress = 0;
    std::vector<Platform::SocketHandle> m_clients;
    // The own socket has been connected (or tried) or shut down: the next
    // connect needs a fresh one, as a TCP socket connects only once.
    bool m_used = false;
    // The own socket's connection ended: reads and writes fail until a
    // reconnect, and the handle stays open until then so that it cannot be
    // reused under another thread.
    bool m_ended = false;
};

// A UDP socket; port 0 leaves it unbound until its first send.
class UDPSocket : public Socket
{
public:
    UDPSocket(int port, uint32_t bindAddress);
    ~UDPSocket() override;

    void SetBroadcast(bool on);
    int ReceiveFrom(char* buffer, int size, sockaddr_in* from);
    int SendTo(const void* bytes, int size, const sockaddr_in& to);
    // Shuts the socket down, which wakes a receive blocked on it; the handle
    // is released at destruction, after the workers have left it.
    void Close() override;
    bool IsClosed() const { return m_closed; }

private:
    std::atomic<bool> m_closed{false};
};
