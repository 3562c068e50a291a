#pragma once

#include <cstdio>

#include "qxframework/qxfilesystem/ifile.h"

namespace QX
{
// A file on disk, opened by path at construction or by Open. Closed when the
// object goes.
class DiskFile : public IFile
{
public:
    DiskFile(const boost::filesystem::path& path, MODE mode);
    // Takes over a stream opened for reading and writing; closes it when done.
    explicit DiskFile(FILE* stream);
    ~DiskFile() override;
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    const char* GetPointerConst() const override { return nullptr; }
    char* GetPointer() override { return nullptr; }
    bool Open(const boost::filesystem::path& path, MODE mode) override;
    bool Valid() const override { return m_stream != nullptr; }
    void Seek(size_t position) const override;
    size_t Tell() const override;
    size_t GetSize() const override;
    bool Read(char* destination, size_t count, size_t* read = nullptr) const override;
    bool Write(const wchar_t* source, size_t count) override;
    bool Write(const char* source, size_t count) override;
    void Flush() override;

private:
    enum class Direction
    {
        None,
        Reading,
        Writing,
    };
    void Close();
    // A stream that is read and written needs a flush or seek between the two.
    void Turn(Direction next) const;
    bool WriteBytes(const void* source, size_t count);

    FILE* m_stream = nullptr;
    mutable Direction m_direction = Direction::None;
};
} // namespace QX
