#pragma once

#include <atomic>

#include <cstddef>
#include <cstdint>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

// POSIX sockets under the names the network code uses. Errors are errno
// values (read with LastSocketError right after the failing call); calls
// interrupted by a signal are resumed, never reported.
namespace Platform
{
using SocketHandle = int;
constexpr SocketHandle k_invalidSocket = -1;

int LastSocketError();
// EAGAIN or EWOULDBLOCK: a non-blocking call that would have waited.
bool IsWouldBlock(int error);

// An IPv4 socket (SOCK_STREAM or SOCK_DGRAM), closed on exec.
SocketHandle OpenSocket(int type);
// Binds to an IPv4 address and port, both in host order. 0 or -1.
int BindSocket(SocketHandle socket, uint32_t address, uint16_t port);
// 0 or -1.
int SetNonBlocking(SocketHandle socket);
int CloseSocket(SocketHandle socket);
// Ends the sending side (SHUT_WR), or both sides; a blocked receive on the
// socket returns.
int ShutdownSend(SocketHandle socket);
int ShutdownBoth(SocketHandle socket);
// A connect that waits at most timeoutMs (0: no limit) and gives up soon
// after `cancel` turns true; the socket is left in blocking mode. -1 with
// errno ETIMEDOUT or ECANCELED when it stopped waiting.
int ConnectSocket(SocketHandle socket, const sockaddr* address, socklen_t length, int timeoutMs = 0,
                  const std::atomic<bool>* cancel = nullptr);
// The next waiting connection as a non-blocking socket, or -1.
SocketHandle AcceptSocket(SocketHandle listening);
// 1 when the socket can be read without waiting, 0 when not, -1 on error.
int PollReadable(SocketHandle socket, int timeoutMs);
// One wait on all the entries (poll's own), at most timeoutMs; how many
// are ready, or -1 on error.
int PollSockets(pollfd* entries, size_t count, int timeoutMs);
// The next close drops what is unsent and resets the connection, so that
// a peer that reads nothing pins no buffers. 0 or -1.
int SetAbortiveClose(SocketHandle socket);
// Never raises SIGPIPE: a peer that went away is an error (EPIPE).
ssize_t SendBytes(SocketHandle socket, const void* bytes, size_t size);
ssize_t SendBytesTo(SocketHandle socket, const void* bytes, size_t size, const sockaddr_in& to);
ssize_t ReceiveBytesFrom(SocketHandle socket, void* buffer, size_t size, sockaddr_in* from);
// The local or remote IPv4 endpoint; false when there is none.
bool LocalEndpoint(SocketHandle socket, sockaddr_in& endpoint);
bool PeerEndpoint(SocketHandle socket, sockaddr_in& endpoint);
// An IPv4 endpoint from host-order address and port.
sockaddr_in MakeEndpoint(uint32_t address, uint16_t port);
// Whether a datagram to the address (host order) is a broadcast: the
// limited broadcast, or the broadcast address of one of this machine's
// interfaces.
bool IsBroadcastAddress(uint32_t address);
} // namespace Platform
