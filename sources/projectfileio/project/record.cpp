#include "projectfileio/project/record.h"

#include <cstring>
#include <new>

#include "foundation/memorymanagement/largeblocks.h"
#include "logging/logging.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace ProjectIO
{
namespace
{
void PutU32(char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t GetU32(const char* at)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    return value;
}
} // namespace

void WriteFileHeader(QX::FileHandle file, const FirstHeader& first, const MainHeader& main)
{
    QXSerialisation::Serialiser s(file, true);
    s.Write(static_cast<int32_t>(first.magicInt));
    s.Write(static_cast<int32_t>(first.version));
    WriteMainHeader(file, main);
}

void ReadFileHeader(QX::FileHandle file, FirstHeader& first, MainHeader& main)
{
    QXSerialisation::Serialiser s(file, false);
    int32_t magic = 0;
    int32_t version = 0;
    s.Read(magic);
    s.Read(version);
    first.magicInt = static_cast<uint32_t>(magic);
    first.version = static_cast<uint32_t>(version);
    ReadMainHeader(file, main);
}

void WriteMainHeader(QX::FileHandle file, const MainHeader& main)
{
    QXSerialisation::Serialiser s(file, true);
    s.Write(main.blockSize.x);
    s.Write(main.blockSize.y);
    s.Write(main.blockSize.z);
    s.Write(main.frames);
    s.Write(main.pyramidHeight);
    s.Write(main.channels);
    s.Write(main.dataType);
}

void ReadMainHeader(QX::FileHandle file, MainHeader& main)
{
    QXSerialisation::Serialiser s(file, false);
    s.Read(main.blockSize.x);
    s.Read(main.blockSize.y);
    s.Read(main.blockSize.z);
    s.Read(main.frames);
    s.Read(main.pyramidHeight);
    s.Read(main.channels);
    s.Read(main.dataType);
}

void WriteSignatureBlock(QX::FileHandle file, const SignatureBlock& block)
{
    QXSerialisation::Serialiser s(file, true);
    for (uint8_t byte : block.contentHash)
        s.Write(byte);
    for (uint8_t byte : block.key)
        s.Write(byte);
    for (uint8_t byte : block.signature)
        s.Write(byte);
}

void ReadSignatureBlock(QX::FileHandle file, SignatureBlock& block)
{
    QXSerialisation::Serialiser s(file, false);
    for (uint8_t& byte : block.contentHash)
        s.Read(byte);
    for (uint8_t& byte : block.key)
        s.Read(byte);
    for (uint8_t& byte : block.signature)
        s.Read(byte);
}

bool HasTrailers(uint32_t version)
{
    if (version & (HAS_EMBEDDED_OVM | HAS_FULL_HASH | IO_SELF_SIGNED))
        return true;
    return (version & IO_SIGNED) && !(version & IO_SIGNED_CUSTOM_KEY);
}

void BlockRecord::Allocate(uint64_t capacity)
{
    // Records of large blocks take huge pages where there are any: a fresh
    // record is written once, and faulting it in page by page costs more
    // than compressing into it.
    const std::shared_ptr<unsigned char> frame = LargeBlocks::AllocateZeroed(k_recordFramingBytes + capacity);
    if (!frame)
        throw std::bad_alloc();
    m_frame = std::shared_ptr<char>(frame, reinterpret_cast<char*>(frame.get()));
    m_capacity = capacity;
    header.byteSize = 0;
}

bool BlockRecord::Write(QX::FileHandle& file)
{
    if (!m_frame || header.byteSize < 0 || static_cast<uint64_t>(header.byteSize) > m_capacity)
        return false;
    char* frame = m_frame.get();
    PutU32(frame, header.marker);
    PutU32(frame + 4, static_cast<uint32_t>(header.byteSize));
    PutU32(frame + 8, static_cast<uint32_t>(header.timepoint));
    PutU32(frame + 12, static_cast<uint32_t>(header.pyramidPath));
    PutU32(frame + 16, static_cast<uint32_t>(header.kind));
    PutU32(frame + 20 + header.byteSize, IO_BLOCK_END);
    if (!file.Write(frame, GetFileBytes()))
        return false;
    return FlushAndCheck(file);
}

bool BlockRecord::ReadHeader(const QX::FileHandle& file)
{
    char words[20];
    const bool read = file.Read(words, sizeof(words));
    if (read)
    {
        header.marker = GetU32(words);
        header.byteSize = static_cast<int32_t>(GetU32(words + 4));
        header.timepoint = static_cast<int32_t>(GetU32(words + 8));
        header.pyramidPath = static_cast<int32_t>(GetU32(words + 12));
        header.kind = static_cast<int32_t>(GetU32(words + 16));
    }
    if (!read || header.marker != IO_BLOCK_START)
    {
        Print(PRINT_ERROR, "Attempt to read header from file at position %llu, but BlockStart marker not found.",
              static_cast<unsigned long long>(file.Tell()));
        return false;
    }
    if (header.byteSize < 1 || header.byteSize > IO_MAX_BLOCK_BYTES)
    {
        Print(PRINT_ERROR, "Attempt to read header from file at position %llu, but bad block size %d found.",
              static_cast<unsigned long long>(file.Tell()), header.byteSize);
        return false;
    }
    return true;
}

bool BlockRecord::ReadBody(const QX::FileHandle& file)
{
    if (header.byteSize < 1 || header.byteSize > IO_MAX_BLOCK_BYTES)
        return false;
    const uint64_t size = static_cast<uint64_t>(header.byteSize);
    try
    {
        m_frame.reset(new char[k_recordFramingBytes + size], std::default_delete<char[]>());
    }
    catch (const std::bad_alloc&)
    {
        m_frame.reset();
        m_capacity = 0;
        return false;
    }
    m_capacity = size;
    if (!file.Read(m_frame.get() + 20, size + 4))
        return false;
    return GetU32(m_frame.get() + 20 + size) == IO_BLOCK_END;
}

bool FlushAndCheck(QX::FileHandle& file)
{
    if (!file.Valid())
        return false;
    file.Flush();
    // A file whose buffered bytes could not be written refuses every later
    // write, even one of no bytes.
    return file.Write("", 0);
}
} // namespace ProjectIO
