#include "multiplayer/packetheaders.h"

#include <cstring>
#include <ctime>

#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

size_t ConstructPacketBody(uint8_t* buffer, UDPPacketHeader header)
{
    header.time = static_cast<uint64_t>(std::time(nullptr));
    std::memcpy(buffer, PacketFormat::k_tag, PacketFormat::k_tagSize);
    std::memcpy(buffer + PacketFormat::k_tagSize, &header, sizeof(header));
    return PacketFormat::k_headSize;
}

QX::FileHandle ConstructPacketBody(std::vector<char>& buffer, UDPPacketHeader header)
{
    QX::FileHandle handle(new QX::MemoryFileNoCopy(buffer.data(), buffer.size()), boost::filesystem::path());
    QXSerialisation::Serialiser out(handle, true);
    for (char c : PacketFormat::k_tag)
        out.Write(c);
    // Field by field: the header's bytes in wire order.
    out.Write(header.sequence);
    out.Write(header.ack);
    out.Write(header.ackBitfield);
    out.Write(header.type);
    out.Write(header.retries);
    out.Write(static_cast<uint64_t>(std::time(nullptr)));
    out.Write(header.clientSlots);
    out.Write(header.groupID);
    out.Write(header.groupSize);
    return handle;
}
