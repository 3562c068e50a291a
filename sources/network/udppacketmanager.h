#pragma once

#include <cstdint>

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

private:
    void ReceiveWorker();
    void SendWorker();

    UDPSocket m_socket;
    // Written by Start and by the send worker only.
    bool m_receiveStarted = false;
    // Under the send mutex; error 0: none.
    uint32_t m_failedAddress = 0;
    int m_sendError = 0;
};
