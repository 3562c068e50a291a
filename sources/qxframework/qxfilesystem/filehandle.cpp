/*
 * Gives callers one handle over an IFile, adding typed values, lines, strings and LZ4 blocks to
 * its raw bytes. The typed calls go through ReadValue and WriteValue, and these through Read and
 * Write, which fail when the handle holds no file. Values are stored in little-endian order
 * without padding or type marks, so a reader has to ask for the same types in the same order as
 * they were written. Lengths found in a file are checked against Remaining before memory is
 * allocated for them.
 */
#include "qxframework/qxfilesystem/filehandle.h"

#include <lz4.h>
#include <lz4hc.h>

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "qxframework/qxassert.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "files are little-endian, values are copied as they are");

namespace QX
{
namespace
{
// Can be changed without touching the reader: LZ4 blocks of any level decode the same way.
constexpr int kCompressionLevel = 9;
// Stands where the compressed size would be. A real block has a size above 0, so the two cannot be
// confused.
constexpr int32_t kStoredRaw = -1;
} // namespace

FileHandle::FileHandle(IFile* file_, const boost::filesystem::path& path_) : file(file_), path(path_)
{
}

FileHandle::FileHandle(FileHandle&& other) noexcept : file(std::move(other.file)), path(std::move(other.path))
{
    // A moved-from path may hold anything valid, so it is cleared to leave the other handle
    // plainly empty.
    other.file.reset();
    other.path.clear();
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other)
    {
        file = std::move(other.file);
        path = std::move(other.path);
        other.file.reset();
        other.path.clear();
    }
    return *this;
}

bool FileHandle::Open(const boost::filesystem::path& path_, IFile::MODE mode)
{
    return file && file->Open(path_, mode);
}

void FileHandle::Close()
{
    // Drops the file object itself, not just its stream, so a later Open on this handle returns
    // false. The path is kept.
    file.reset();
}

bool FileHandle::Valid() const
{
    return file && file->Valid();
}

const char* FileHandle::GetPointerConst() const
{
    return file ? file->GetPointerConst() : nullptr;
}

char* FileHandle::GetPointer()
{
    return file ? file->GetPointer() : nullptr;
}

void FileHandle::Seek(size_t position) const
{
    if (file)
        file->Seek(position);
}

size_t FileHandle::Tell() const
{
    return file ? file->Tell() : 0;
}

size_t FileHandle::GetSize() const
{
    return file ? file->GetSize() : 0;
}

void FileHandle::Flush()
{
    if (file)
        file->Flush();
}

bool FileHandle::Read(char* destination, size_t count, size_t* read) const
{
    if (!file)
    {
        if (read)
            *read = 0;
        return false;
    }
    return file->Read(destination, count, read);
}

bool FileHandle::Write(const char* source, size_t count)
{
    return file && file->Write(source, count);
}

bool FileHandle::Write(const wchar_t* source, size_t count)
{
    return file && file->Write(source, count);
}

size_t FileHandle::Remaining() const
{
    if (!file)
        return 0;
    const size_t size = file->GetSize();
    const size_t position = file->Tell();
    // A position beyond the end gives 0; the unsigned subtraction would wrap to a huge number.
    return position < size ? size - position : 0;
}

template <typename T>
bool FileHandle::ReadValue(T& value) const
{
    // The value is assigned only after a full read, so a failed call leaves it as it was, though
    // the file position may have moved.
    char bytes[sizeof(T)];
    if (!Read(bytes, sizeof(T)))
        return false;
    std::memcpy(&value, bytes, sizeof(T));
    return true;
}

template <typename T>
bool FileHandle::WriteValue(const T& value)
{
    // The bytes go out in memory order: the int32_t 258 (0x0102) is written as 02 01 00 00.
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    return Write(bytes, sizeof(T));
}

bool FileHandle::ReadBool(bool& value) const
{
    // Read as a byte, because a bool holding anything but 0 or 1 is undefined. Any non-zero byte
    // counts as true.
    uint8_t byte;
    if (!ReadValue(byte))
        return false;
    value = byte != 0;
    return true;
}

bool FileHandle::ReadByte(int8_t& value) const { return ReadValue(value); }
bool FileHandle::ReadInt16(int16_t& value) const { return ReadValue(value); }
bool FileHandle::ReadUInt16(uint16_t& value) const { return ReadValue(value); }
bool FileHandle::ReadInt(int32_t& value) const { return ReadValue(value); }
bool FileHandle::ReadUInt(uint32_t& value) const { return ReadValue(value); }
bool FileHandle::ReadFloat(float& value) const { return ReadValue(value); }
bool FileHandle::ReadInt64(int64_t& value) const { return ReadValue(value); }
bool FileHandle::ReadUInt64(uint64_t& value) const { return ReadValue(value); }
bool FileHandle::ReadDouble(double& value) const { return ReadValue(value); }

bool FileHandle::WriteBool(bool value) { return WriteValue(static_cast<uint8_t>(value ? 1 : 0)); }
bool FileHandle::WriteByte(int8_t value) { return WriteValue(value); }
bool FileHandle::WriteInt16(int16_t value) { return WriteValue(value); }
bool FileHandle::WriteUInt16(uint16_t value) { return WriteValue(value); }
bool FileHandle::WriteInt(int32_t value) { return WriteValue(value); }
bool FileHandle::WriteUInt(uint32_t value) { return WriteValue(value); }
bool FileHandle::WriteFloat(float value) { return WriteValue(value); }
bool FileHandle::WriteInt64(int64_t value) { return WriteValue(value); }
bool FileHandle::WriteUInt64(uint64_t value) { return WriteValue(value); }
bool FileHandle::WriteDouble(double value) { return WriteValue(value); }

void FileHandle::ReadLine(std::string& line, char delimiter) const
{
    line.clear();
    char c;
    // The delimiter is consumed but not stored, and the end of the file ends a line too. With '\n'
    // as delimiter, "ab\r\n" gives "ab". An empty result can be a blank line or the end of the
    // file.
    while (Read(&c, 1) && c != delimiter)
        line += c;
    if (delimiter == '\n' && !line.empty() && line.back() == '\r')
        line.pop_back();
}

bool FileHandle::ReadString(std::string& value) const
{
    int32_t length = 0;
    if (!ReadInt(length))
        return false;
    // The sign is tested first, since a negative length would turn into a huge size_t. A damaged
    // length is refused here, before resize could allocate up to 2 GB for it.
    if (length < 0 || static_cast<size_t>(length) > Remaining())
        return false;
    value.resize(static_cast<size_t>(length));
    return length == 0 || Read(&value[0], static_cast<size_t>(length));
}

bool FileHandle::WriteString(const std::string& value)
{
    return Write(value.data(), value.size());
}

bool FileHandle::WriteCompressed(const char* data, size_t size)
{
    OVASSERT(size < LZ4_MAX_INPUT_SIZE, "");
    if (size > 0 && size < LZ4_MAX_INPUT_SIZE)
    {
        const int bound = LZ4_compressBound(static_cast<int>(size));
        // The 4 extra bytes in front hold the count, so count and block go out in one write. For
        // 1000 bytes the bound is 1019 and the buffer 1023. If the allocation fails, the data is
        // stored raw.
        std::unique_ptr<char[]> block(new (std::nothrow) char[static_cast<size_t>(bound) + 4]);
        if (block)
        {
            const int compressedSize =
                LZ4_compress_HC(data, block.get() + 4, static_cast<int>(size), bound, kCompressionLevel);
            // A block is kept only when it is smaller than the data: 1000 bytes packed into 300
            // take 304 in the file, while 1000 that do not shrink take 1004. Empty data leaves
            // just the 4-byte marker.
            if (compressedSize > 0 && static_cast<size_t>(compressedSize) < size)
            {
                const int32_t count = compressedSize;
                std::memcpy(block.get(), &count, 4);
                return Write(block.get(), static_cast<size_t>(compressedSize) + 4);
            }
        }
    }
    // Data that does not shrink (or cannot be compressed at all) is stored raw.
    const bool countWritten = WriteInt(kStoredRaw);
    return countWritten && (size == 0 || Write(data, size));
}

// The file holds only the compressed size, so the caller has to know the uncompressed size and
// pass exactly that, with a buffer at least as large.
bool FileHandle::ReadCompressed(char* buffer, size_t size, size_t* read) const
{
    OVASSERT(size < LZ4_MAX_INPUT_SIZE, "");
    int32_t compressedSize = 0;
    if (!ReadInt(compressedSize))
        return false;
    if (compressedSize <= 0)
        return Read(buffer, size, read);

    // Refused before allocating: a block longer than the rest of the file.
    if (static_cast<size_t>(compressedSize) > Remaining())
        return false;
    // Counts compressed bytes consumed, whatever its name suggests. It stays 0 when the block is
    // too long for size or decodes to another length, and the comparison below then fails. The
    // buffer may have been partly overwritten by then.
    int uncompressedSize = 0;
    if (size < LZ4_MAX_INPUT_SIZE && compressedSize <= LZ4_compressBound(static_cast<int>(size)))
    {
        std::unique_ptr<char[]> block(new (std::nothrow) char[static_cast<size_t>(compressedSize)]);
        if (!block)
            return false;
        if (!Read(block.get(), static_cast<size_t>(compressedSize)))
            return false;
        const int decoded = LZ4_decompress_safe(block.get(), buffer, compressedSize, static_cast<int>(size));
        // The safe decoder succeeds only after consuming the whole block, so
        // the block was consumed exactly when it gave all size bytes.
        uncompressedSize = decoded == static_cast<int>(size) ? compressedSize : 0;
    }
    OVASSERT(uncompressedSize == compressedSize, "");
    if (uncompressedSize != compressedSize)
        return false;
    if (read)
        *read = static_cast<size_t>(compressedSize);
    return true;
}

std::string FileHandle::ReadAll() const
{
    std::string contents;
    // The success flag is dropped here; callers who must tell an empty file from a failed read use
    // the other overload.
    ReadAll(contents);
    return contents;
}

bool FileHandle::ReadAll(std::string& contents) const
{
    contents.clear();
    if (!file)
        return false;
    const size_t position = file->Tell();
    const size_t size = file->GetSize();
    // Reading starts at the current position, not at the start: at 40 in a 100-byte file, 60 bytes
    // are wanted.
    const size_t wanted = position < size ? size - position : 0;
    contents.resize(wanted);
    size_t got = 0;
    const bool ok = wanted == 0 || file->Read(&contents[0], wanted, &got);
    // After a short read the string is cut to the bytes that came, and the result is false.
    if (wanted != 0)
        contents.resize(got);
    // The position goes back to where it was, so reading everything does not advance the file.
    file->Seek(position);
    return ok;
}
} // namespace QX
