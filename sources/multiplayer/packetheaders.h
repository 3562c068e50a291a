#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

// The datagram and TCP message heads that client and server share. Every
// byte position is part of the wire protocol: little-endian and packed.

// The header's type byte.
enum PacketType : uint8_t
{
    PT_KEEP_ALIVE = 100,  // 'd', both ways; a joining client's carry its proof
    PT_DISCOVERY = 101,   // 'e', a client looking for servers
    PT_SERVER_INFO = 102, // 'f', name, nonce, processor hash and the session's salt
    PT_SNAPSHOT = 103,    // 'g', a world-state snapshot
    PT_UPDATE = 104,      // 'h', state items
    PT_REFUSAL = 105,     // 'i', the server refuses a join: one reason string
};

#pragma pack(push, 1)
struct UDPPacketHeader
{
    uint32_t sequence = 0;
    uint32_t ack = 0;
    uint32_t ackBitfield = 0; // bit i: ack - 1 - i was received too
    uint8_t type = PT_KEEP_ALIVE;
    uint8_t retries = 0;
    uint64_t time = 0;        // seconds since 1970 when the datagram was started
    uint32_t clientSlots = 0; // filled by the server
    uint16_t groupID = 0;
    uint16_t groupSize = 1;
};

// A TCP message's length, these 8 bytes included.
struct TCPPacketHeader
{
    uint64_t dataSize = 0;
};
#pragma pack(pop)

static_assert(sizeof(UDPPacketHeader) == 30, "the datagram header is 30 bytes");
static_assert(sizeof(TCPPacketHeader) == 8, "the TCP message head is 8 bytes");

namespace PacketFormat
{
constexpr char k_tag[4] = {'o', 'v', '0', '1'};
constexpr size_t k_tagSize = 4;
constexpr size_t k_headSize = k_tagSize + sizeof(UDPPacketHeader);
constexpr size_t k_maxDatagram = 1400;
// Where groupSize sits in a datagram.
constexpr size_t k_groupSizeOffset = k_tagSize + 28;
// The largest state item (id included) that fits into one datagram.
constexpr size_t k_maxInlineItem = k_maxDatagram - k_headSize;
// After the join every datagram but a discovery, a description and a
// refusal carries a trailer (DatagramLink): an 8-byte number and a 32-byte
// tag, past the 1,400 bytes of its content.
constexpr size_t k_trailerSize = 40;
constexpr size_t k_maxSealedDatagram = k_maxDatagram + k_trailerSize;
inline bool IsSealed(uint8_t type) { return type != PT_DISCOVERY && type != PT_SERVER_INFO && type != PT_REFUSAL; }
// A discovery is padded to this size and a server answers one only when
// its description is no larger: a forged sender gets nothing amplified.
constexpr size_t k_discoverySize = k_maxDatagram;
// The server's challenge in its description: the time it was issued
// (uint64), 8 random bytes and 16 bytes of an HMAC under the server's
// secret of those and the asking endpoint; nothing is kept per challenge.
constexpr size_t k_challengeSize = 32;
// A joining keep-alive's body: the challenge, the client's nonce and the
// proof (SessionKeys::JoinProof).
constexpr size_t k_clientNonceSize = 16;
constexpr size_t k_proofSize = 32;
constexpr size_t k_joinBodySize = k_challengeSize + k_clientNonceSize + k_proofSize;
// The first message of a slot's TCP link: its length (these 44 bytes), this
// id and the 32 bytes of the slot proof (SessionKeys::SlotProof).
constexpr uint32_t k_slotProofItem = 1;
constexpr size_t k_slotProofSize = 8 + 4 + 32;
} // namespace PacketFormat

// Writes the tag and the header, its time set to now, at the start of the
// buffer (at least 34 bytes); returns the bytes written.
ORV_API size_t ConstructPacketBody(uint8_t* buffer, UDPPacketHeader header);
// The same through a handle over the buffer at its present size (no copy;
// writes never grow it), positioned after the header for the body. A buffer
// too small for tag and header throws the serialiser's std::runtime_error.
// The buffer must stay alive, at its size, while the handle is used.
ORV_API QX::FileHandle ConstructPacketBody(std::vector<char>& buffer, UDPPacketHeader header);
