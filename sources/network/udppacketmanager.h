#pragma once

#include <chrono>
#include <cstdint>
#include <unordered_map>

#include "network/packetmanager.h"
#include "network/socket.h"

// Datagrams both ways over one UDP socket, each tagged with its remote
// endpoint. A manager on port 0 gets a port of the system's choice with its
// first send and receives from then on.
class UDPPacketManager final : public PacketManager
{
public:
    // Binds to the port on that local address (host order; INADDR_ANY opens
    // every interface) unless the port is 0.
    UDPPacketManager(int port, uint32_t bindAddress);
    ~UDPPacketManager();

    // Starts the send worker, and the receive worker when the socket is bound.
    void Start();
    // Shuts the socket down under the running workers.
    void Close() override;
    uint16_t GetLocalPort() { return m_socket.GetLocalPort(); }
    // The first send that failed since the last call: its destination
    // (host order) and errno; false when none did.
    bool TakeSendFailure(uint32_t& address, int& error);
    // Before Start: from one endpoint at most `burst` datagrams at once and
    // `perSecond` after that; what is over is dropped before it is queued,
    // counted and logged every ten seconds at most. 0: no limit.
    void LimitPerSender(double perSecond, double burst);

private:
    void ReceiveWorker();
    void SendWorker();
    // Whether the sender may have one more datagram taken (receive worker).
    bool Take(const sockaddr_in& from);

    struct Budget
    {
        double left = 0.0;
        std::chrono::steady_clock::time_point at;
        uint64_t dropped = 0;
    };
    double m_perSecond = 0.0;
    double m_burst = 0.0;
    std::unordered_map<uint64_t, Budget> m_budgets; // by sender, receive worker only
    std::chrono::steady_clock::time_point m_droppedLogged;

    UDPSocket m_socket;
    // Written by Start and by the send worker only.
    bool m_receiveStarted = false;
    // Under the send mutex; error 0: none.
    uint32_t m_failedAddress = 0;
    int m_sendError = 0;
};
