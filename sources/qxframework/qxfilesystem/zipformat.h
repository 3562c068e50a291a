#pragma once

// Record layouts and helpers shared by the zip reader and writer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace QX
{
namespace Zip
{
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndOfCentralDirectorySignature = 0x06054b50;
constexpr uint32_t kZip64EndOfCentralDirectorySignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;

constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndOfCentralDirectorySize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndOfCentralDirectorySize = 56;

constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;

// General purpose flag bits.
constexpr uint16_t kFlagScrambled = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8Name = 0x0800;

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kMethodLz4 = 30;

// Version 4.5: ZIP64 records. Readers refuse entries that ask for a version
// newer than theirs.
constexpr uint16_t kVersionNeeded = 45;
constexpr uint16_t kVersionMadeBy = 62;

// Longest entry name the reader takes.
constexpr size_t kMaxNameLength = 1023;
// Streaming chunk of extraction and of AddFileInParts.
constexpr size_t kChunkSize = 1048576;

inline uint16_t Get16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Get32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Get64(const unsigned char* p)
{
    return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}

// Appends little-endian values to a record being built.
class RecordBuilder
{
public:
    RecordBuilder& U16(uint16_t v) { return Bytes(&v, 2); }
    RecordBuilder& U32(uint32_t v) { return Bytes(&v, 4); }
    RecordBuilder& U64(uint64_t v) { return Bytes(&v, 8); }
    RecordBuilder& Text(const std::string& s)
    {
        m_bytes += s;
        return *this;
    }
    const std::string& Bytes() const { return m_bytes; }

private:
    RecordBuilder& Bytes(const void* v, size_t n)
    {
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are little-endian");
        m_bytes.append(static_cast<const char*>(v), n);
        return *this;
    }
    std::string m_bytes;
};

// Entry names: the native (UTF-8) name to the bytes an archive stores. Names
// made of ASCII and the characters that code page 437 shares with Latin-1
// are stored in code page 437; any other name is stored as UTF-8 and flagged
// so (general purpose bit 11), as standard tools expect.
std::string NameToArchive(const std::string& native, uint16_t& flags);
// Stored bytes back to the native name: UTF-8 when bit 11 is set, else code
// page 437.
std::string NameFromArchive(const std::string& stored, uint16_t flags);

// The standard CRC-32 of zip (reflected 0x04C11DB7); start with 0.
uint32_t Crc32(uint32_t crc, const void* data, size_t length);

// Whether the caller's cancel flag (which another thread may set) is up.
inline bool Cancelled(const bool* cancel)
{
    return cancel && __atomic_load_n(cancel, __ATOMIC_RELAXED);
}
} // namespace Zip
} // namespace QX
