#pragma once

#include <cstdint>
#include <string>

#include "qxframework/qxfilesystem/ifile.h"

namespace QX
{
// A value handle on a file. Copies share the file, and so its position; the
// last handle that lets go of a file destroys it. Values are little-endian.
// Every operation on a handle without a file fails (false, 0 or null).
class ORV_API FileHandle
{
public:
    FileHandle() = default;
    // Takes ownership of file.
    FileHandle(IFile* file, const boost::filesystem::path& path);
    FileHandle(const FileHandle&) = default;
    FileHandle& operator=(const FileHandle&) = default;
    // The source is left with no file and an empty path.
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;

    bool Open(const boost::filesystem::path& path, IFile::MODE mode);
    // Drops this handle's share of the file; the path stays.
    void Close();
    bool Valid() const;
    const boost::filesystem::path& GetPath() const { return path; }

    const char* GetPointerConst() const;
    char* GetPointer();
    void Seek(size_t position) const;
    size_t Tell() const;
    size_t GetSize() const;
    void Flush();

    bool Read(char* destination, size_t count, size_t* read = nullptr) const;
    bool Write(const char* source, size_t count);
    bool Write(const wchar_t* source, size_t count);

    // Typed reads leave the target alone when the bytes are not all there.
    bool ReadBool(bool& value) const;
    bool ReadByte(int8_t& value) const;
    bool ReadInt16(int16_t& value) const;
    bool ReadUInt16(uint16_t& value) const;
    bool ReadInt(int32_t& value) const;
    bool ReadUInt(uint32_t& value) const;
    bool ReadFloat(float& value) const;
    bool ReadInt64(int64_t& value) const;
    bool ReadUInt64(uint64_t& value) const;
    bool ReadDouble(double& value) const;

    bool WriteBool(bool value);
    bool WriteByte(int8_t value);
    bool WriteInt16(int16_t value);
    bool WriteUInt16(uint16_t value);
    bool WriteInt(int32_t value);
    bool WriteUInt(uint32_t value);
    bool WriteFloat(float value);
    bool WriteInt64(int64_t value);
    bool WriteUInt64(uint64_t value);
    bool WriteDouble(double value);

    // Reads up to the delimiter or the end of the file; the delimiter is
    // consumed, not stored. With '\n' a trailing '\r' is dropped too.
    void ReadLine(std::string& line, char delimiter = '\n') const;
    // A 32-bit length, then that many bytes. A negative length, or one longer
    // than the rest of the file, is refused before the string is touched.
    bool ReadString(std::string& value) const;
    // The characters alone: no length, no terminator (the text file writer).
    bool WriteString(const std::string& value);

    // A signed 32-bit count n, then n bytes of one LZ4 block; n = -1 when the
    // bytes are stored raw. The reader must know the uncompressed size.
    bool ReadCompressed(char* buffer, size_t size, size_t* read = nullptr) const;
    bool WriteCompressed(const char* data, size_t size);

    // The file's bytes from the position on (the whole file from a fresh
    // open); the position is left where it was. The string holds only the
    // bytes that could be read.
    std::string ReadAll() const;
    // Same, and tells whether every byte up to the end was read.
    bool ReadAll(std::string& contents) const;

    IFilePtr file;
    boost::filesystem::path path;

private:
    template <typename T>
    bool ReadValue(T& value) const;
    template <typename T>
    bool WriteValue(const T& value);
    // Bytes between the position and the end of the file.
    size_t Remaining() const;
};
} // namespace QX
