#include "multiplayer/packetheaders.h"

#include <cstring>
#include <ctime>

size_t ConstructPacketBody(uint8_t* buffer, UDPPacketHeader header)
{
    header.time = static_cast<uint64_t>(std::time(nullptr));
    std::memcpy(buffer, PacketFormat::k_tag, PacketFormat::k_tagSize);
    std::memcpy(buffer + PacketFormat::k_tagSize, &header, sizeof(header));
    return PacketFormat::k_headSize;
}
