#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "network/packetmanager.h"
#include "network/socket.h"

// A byte stream over TCP, delivered in the pieces in which it arrives. The
// server form listens on one port and serves every connection it accepts,
// waiting on all of them and the listener with one poll;
// the client form connects from a port of its range and, after a second in
// which nothing arrived, sends a keep-alive: 8 zero bytes, a message of
// length 0. The managers add no other bytes.
class TCPPacketManager final : public PacketManager
{
public:
    // Server form: bound to the port on that local address (host order).
    TCPPacketManager(int port, uint32_t bindAddress);
    // Client form: bound to the first port of the range, moving on through
    // the range when a connection needs a fresh local port.
    TCPPacketManager(int firstPort, int lastPort, uint32_t bindAddress);
    ~TCPPacketManager();

    // Once, after construction and before Listen or Connect.
    void Init();
    // Server: listens and starts the accept, receive and send workers.
    void Listen();
    // Client: connects (IPv4 address in host order) and starts the workers;
    // false when the connect gave up, found no peer, took longer than
    // timeoutMs (0: no limit; reconnects keep it) or saw `cancel` turn true.
    // It waits: call it off the frame loop.
    bool Connect(uint32_t address, uint16_t port, int timeoutMs = 0, const std::atomic<bool>* cancel = nullptr);
    // Ends the connection: stops and joins the receive worker.
    void Close() override;
    // Drops every packet still waiting to be sent.
    void ClearSendQueue();
    // Server: ends the accepted connections whose peer is that address and
    // port (host order).
    void CloseConnection(uint32_t address, uint16_t port);
    // Server: from now on only connections from that address (host order)
    // are accepted and served, none for 0; those already accepted from any
    // other address are closed. Until it is called every peer is served.
    void ServeOnly(uint32_t address);
    // Server: queued packets go only to the accepted connection from that
    // peer port, none for 0, every one for -1 (until it is called). A packet
    // with an endpoint port of its own goes to that connection alone, and
    // is dropped when there is none.
    void SendOnlyTo(int32_t port);
    // Server: connections other than the one SendOnlyTo names have not
    // proved themselves: at most `count` of them are kept (a newer one
    // pushes out the oldest), each for at most `deadline`. 0: no limit.
    void LimitUnproved(size_t count, std::chrono::milliseconds deadline);
    // Server: a connection to which nothing could be written for this long
    // is closed, its unsent bytes dropped. 0 (the default): never.
    void SetStallLimit(std::chrono::milliseconds limit) { m_stallLimitMs = limit.count(); }
    // Server: whether an accepted connection has that peer port.
    bool HasConnectionFrom(uint16_t port);
    // Client: sent first on every connection, reconnects included.
    void SetGreeting(const std::string& bytes);
    // Client: how many connections were made so far.
    uint32_t GetConnectionCount() const { return m_connections; }
    // Client: the last connect, or the reconnect after a broken connection,
    // found no peer; nothing is tried again until Connect.
    bool ConnectFailed() const { return m_connectFailed; }
    // While set, no keep-alive is sent (between the pieces of one message).
    void SetKeepAliveSuspended(bool suspended);
    uint16_t GetLocalPort() { return m_socket.GetLocalPort(); }

private:
    // Server: accepts, reads and times out the connections.
    void ServeWorker();
    void AcceptWaiting(std::map<Platform::SocketHandle, std::chrono::steady_clock::time_point>& accepted);
    void ReadWaiting(Platform::SocketHandle socket);
    void CloseUnproved(std::map<Platform::SocketHandle, std::chrono::steady_clock::time_point>& accepted);
    // Client: reads its one connection and keeps it alive.
    void ReceiveWorker();
    void SendWorker();
    void StartReceiveWorker();
    void JoinReceiveWorker();
    // 0 written whole, 1 abandoned because the manager stops, -1 the
    // connection is broken, -2 it took nothing for the stall limit.
    int SendWhole(Platform::SocketHandle socket, const Network::Packet& packet);
    void Reconnect();
    bool Serves(uint32_t address) const;

    std::thread m_serveWorker;
    TCPSocket m_socket;
    // Under the send mutex.
    std::unique_ptr<Network::Packet> m_pendingKeepAlive;
    std::atomic<bool> m_connectFailed{false};
    std::atomic<int> m_connectTimeoutMs{0};
    std::atomic<uint32_t> m_remoteAddress{0};
    std::atomic<uint16_t> m_remotePort{0};
    std::atomic<bool> m_keepAliveSuspended{false};
    // The one peer address served, or -1 for any.
    std::atomic<int64_t> m_servedPeer{-1};
    std::atomic<int32_t> m_sendPort{-1};
    std::atomic<size_t> m_unprovedLimit{0};
    std::atomic<int64_t> m_proofDeadlineMs{0};
    std::atomic<int64_t> m_stallLimitMs{0};
    // Serve worker only: accepting waits until then after it failed.
    std::chrono::steady_clock::time_point m_acceptAgain;
    std::chrono::steady_clock::time_point m_acceptFailureLogged;
    // Under the send mutex.
    std::string m_greeting;
    std::atomic<uint32_t> m_connections{0};
    // Puts the greeting in front of the send queue.
    void QueueGreeting();
    // Takes every queued copy of the greeting out (send mutex held).
    void DropGreetings();
    std::atomic<bool> m_destroying{false};
    std::atomic<bool> m_userClosing{false};
    bool m_listening = false;
    // Guards starting and joining the receive worker, which the user's
    // thread (Close) and the send worker (reconnect) both do.
    std::mutex m_workerMutex;
};
