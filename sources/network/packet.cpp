#include "network/packet.h"

#include <cstring>

namespace Network
{
Packet::Packet(const void* bytes, uint16_t size) : m_data(new uint8_t[size ? size : 1]), m_size(size)
{
    if (size)
        std::memcpy(m_data.get(), bytes, size);
}
} // namespace Network
