#pragma once

#include <memory>

#include "qxframework/qxfilesystem/ifile.h"

namespace QX
{
// Files whose bytes are in memory. Open and the wide Write always fail.
// Reads past the end deliver what remains and fail; writes past the end of a
// fixed-size file write nothing and fail.

// A fixed-size private copy of a buffer.
class MemoryFile : public IFile
{
public:
    // Copies size bytes of source; without a source the bytes start as zero.
    MemoryFile(const char* source, size_t size);
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const char* GetPointerConst() const override { return m_data.get(); }
    char* GetPointer() override { return m_data.get(); }
    bool Open(const boost::filesystem::path&, MODE) override { return false; }
    bool Valid() const override { return m_data != nullptr; }
    void Seek(size_t position) const override { m_position = position; }
    size_t Tell() const override { return m_position; }
    size_t GetSize() const override { return m_size; }
    bool Read(char* destination, size_t count, size_t* read = nullptr) const override;
    bool Write(const wchar_t*, size_t) override { return false; }
    bool Write(const char* source, size_t count) override;
    void Flush() override {}

private:
    std::unique_ptr<char[]> m_data;
    size_t m_size;
    mutable size_t m_position = 0;
};

// A growable buffer from the C heap. Writing at or past the end grows it by
// powers of two, always leaving at least one spare byte; it never shrinks.
// Growth may move the bytes: fetch GetPointer again after writing.
class ORV_API MemoryFileAppenable : public IFile
{
public:
    // An empty file with room for 50 bytes.
    MemoryFileAppenable();
    // size zero bytes in use.
    explicit MemoryFileAppenable(size_t size);
    // Adopts data, which the caller allocated with malloc; freed by the file.
    MemoryFileAppenable(char* data, size_t size);
    ~MemoryFileAppenable() override;
    MemoryFileAppenable(const MemoryFileAppenable&) = delete;
    MemoryFileAppenable& operator=(const MemoryFileAppenable&) = delete;

    const char* GetPointerConst() const override { return m_data; }
    char* GetPointer() override { return m_data; }
    bool Open(const boost::filesystem::path&, MODE) override { return false; }
    bool Valid() const override { return m_data != nullptr; }
    void Seek(size_t position) const override { m_position = position; }
    size_t Tell() const override { return m_position; }
    size_t GetSize() const override { return m_size; }
    bool Read(char* destination, size_t count, size_t* read = nullptr) const override;
    bool Write(const wchar_t*, size_t) override { return false; }
    // When growing fails the file keeps its bytes and the write fails.
    bool Write(const char* source, size_t count) override;
    void Flush() override {}

    size_t GetCapacity() const { return m_capacity; }

private:
    char* m_data;
    size_t m_size;
    size_t m_capacity;
    mutable size_t m_position = 0;
};

// A view over a buffer that the caller keeps alive and frees. Writes go into
// that buffer and never grow it.
class ORV_API MemoryFileNoCopy : public IFile
{
public:
    MemoryFileNoCopy(char* data, size_t size);
    // A read-only view: every write fails.
    MemoryFileNoCopy(const char* data, size_t size);
    MemoryFileNoCopy(const MemoryFileNoCopy&) = delete;
    MemoryFileNoCopy& operator=(const MemoryFileNoCopy&) = delete;

    const char* GetPointerConst() const override { return m_data; }
    char* GetPointer() override { return nullptr; }
    bool Open(const boost::filesystem::path&, MODE) override { return false; }
    bool Valid() const override { return m_data != nullptr; }
    void Seek(size_t position) const override { m_position = position; }
    size_t Tell() const override { return m_position; }
    size_t GetSize() const override { return m_size; }
    bool Read(char* destination, size_t count, size_t* read = nullptr) const override;
    bool Write(const wchar_t*, size_t) override { return false; }
    bool Write(const char* source, size_t count) override;
    void Flush() override {}

private:
    const char* m_data;
    char* m_writable;
    size_t m_size;
    mutable size_t m_position = 0;
};
} // namespace QX
