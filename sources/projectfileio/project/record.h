#pragma once

// The block file ".orv" and the mask file ".ovk": their header words and the
// framed records that hold one block each. All numbers are little-endian.

#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

namespace ProjectIO
{
// "orva": a block file.
constexpr uint32_t IO_MAGIC_INT = 0x6176726F;
// Bytes 6D 8A DA 5E: a mask file.
constexpr uint32_t IO_MAGIC_INT_MASK = 0x5EDA8A6D;
constexpr uint32_t IO_VERSION = 2;
constexpr uint32_t IO_VERSION_MASK = 0xFFFF;
constexpr uint32_t IO_FLAGS_MASK = 0x7FFF0000;
constexpr uint32_t IO_SIGNED = 0x10000;
constexpr uint32_t HAS_EMBEDDED_OVM = 0x20000;
constexpr uint32_t HAS_FULL_HASH = 0x40000;
constexpr uint32_t IO_SELF_SIGNED = 0x80000;
constexpr uint32_t IO_SIGNED_CUSTOM_KEY = 0x100000;
// Any of these makes block payloads and the index table scrambled.
constexpr uint32_t IO_SCRAMBLED_MASK = IO_SIGNED | IO_SELF_SIGNED | IO_SIGNED_CUSTOM_KEY;
// "INDX": the last word of a complete index table.
constexpr uint32_t IO_INDEX_TABLE_DONE = 0x58444E49;
// Record framing.
constexpr uint32_t IO_BLOCK_START = 0x75677666;
constexpr uint32_t IO_BLOCK_END = 0x46687869;
// Largest payload a reader accepts.
constexpr int32_t IO_MAX_BLOCK_BYTES = 0x40000000;
// Record kinds: payload in block form (LZ4 or stored) or raw voxels.
constexpr int32_t IO_RECORD_BLOCK = 0;
constexpr int32_t IO_RECORD_RAW = 2;

constexpr uint64_t k_headerBytes = 36;
constexpr uint64_t k_recordFramingBytes = 24;
constexpr uint64_t k_signatureBlockBytes = 160;
constexpr uint64_t k_fullHashFieldBytes = 256;

struct FirstHeader
{
    uint32_t magicInt = IO_MAGIC_INT;
    uint32_t version = IO_VERSION;
};

struct MainHeader
{
    glm::ivec3 blockSize{0, 0, 0};
    int32_t frames = 0;
    int32_t pyramidHeight = 0;
    int32_t channels = 0;
    int32_t dataType = 0;
};

// Both throw std::runtime_error naming the failed primitive.
ORV_API void WriteFileHeader(QX::FileHandle file, const FirstHeader& first, const MainHeader& main);
ORV_API void ReadFileHeader(QX::FileHandle file, FirstHeader& first, MainHeader& main);
// The seven main-header words alone (they start at offset 8).
ORV_API void WriteMainHeader(QX::FileHandle file, const MainHeader& main);
ORV_API void ReadMainHeader(QX::FileHandle file, MainHeader& main);

// The 160-byte signature trailer of signed files.
struct SignatureBlock
{
    uint8_t contentHash[32] = {};
    uint8_t key[64] = {};
    uint8_t signature[64] = {};
};
ORV_API void WriteSignatureBlock(QX::FileHandle file, const SignatureBlock& block);
ORV_API void ReadSignatureBlock(QX::FileHandle file, SignatureBlock& block);

// Whether trailers follow the index table of a file with this version word.
ORV_API bool HasTrailers(uint32_t version);

struct BlockRecordHeader
{
    uint32_t marker = IO_BLOCK_START;
    int32_t byteSize = 0;
    int32_t timepoint = 0;
    int32_t pyramidPath = 0;
    int32_t kind = IO_RECORD_BLOCK;
};

// One framed block: the header words, byteSize payload bytes and the end
// marker. The frame is kept in one buffer so that it is written in one go.
class ORV_API BlockRecord
{
public:
    BlockRecordHeader header;

    // A frame with room for a payload of up to capacity bytes; the payload
    // length is set by SetPayloadSize.
    void Allocate(uint64_t capacity);
    char* GetPayload() { return m_frame ? m_frame.get() + 20 : nullptr; }
    const char* GetPayload() const { return m_frame ? m_frame.get() + 20 : nullptr; }
    void SetPayloadSize(int32_t byteSize) { header.byteSize = byteSize; }
    uint64_t GetCapacity() const { return m_capacity; }
    // Bytes the record takes in the file.
    uint64_t GetFileBytes() const { return k_recordFramingBytes + static_cast<uint64_t>(header.byteSize); }

    // Writes the whole record at the current position and flushes. True only
    // when every byte was accepted and the flush succeeded.
    bool Write(QX::FileHandle& file);
    // The header at the current position: true only for the start marker and
    // a payload of 1 to 2^30 bytes (both failures are logged).
    bool ReadHeader(const QX::FileHandle& file);
    // The payload and end marker that follow the header.
    bool ReadBody(const QX::FileHandle& file);

private:
    std::shared_ptr<char> m_frame;
    uint64_t m_capacity = 0;
};

// Flushes the file and tells whether everything written so far was accepted.
ORV_API bool FlushAndCheck(QX::FileHandle& file);
} // namespace ProjectIO
