#pragma once

#include <cstdint>
#include <memory>

#include "qxframework/qxexport.h"

namespace Network
{
// A packet of bytes with its remote endpoint: the sender of a received
// packet, the destination of one to send. Copies share the bytes.
class ORV_API Packet
{
public:
    // Empty: no bytes (GetData is null), size 0.
    Packet() = default;
    // A copy of the bytes.
    Packet(const void* bytes, uint16_t size);

    const uint8_t* GetData() const { return m_data.get(); }
    uint16_t GetSize() const { return m_size; }
    // IPv4 address, first octet in the highest byte; port in host order.
    uint32_t GetAddress() const { return m_address; }
    uint16_t GetPort() const { return m_port; }
    bool IsBroadcast() const { return m_broadcast; }

    void SetEndpoint(uint16_t port, uint32_t address)
    {
        m_port = port;
        m_address = address;
    }
    // Sends the datagram as a broadcast.
    void SetBroadcast() { m_broadcast = true; }

private:
    std::shared_ptr<uint8_t[]> m_data;
    uint32_t m_address = 0;
    uint16_t m_size = 0;
    uint16_t m_port = 0;
    bool m_broadcast = false;
};
} // namespace Network
