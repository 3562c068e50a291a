#pragma once

#include <cstddef>
#include <memory>

#include <boost/filesystem/path.hpp>

#include "qxframework/qxexport.h"

namespace QX
{
// One random-access file: on disk, in memory or inside an archive. Every byte
// the engine reads or writes goes through this interface. Counts are bytes.
class ORV_API IFile
{
public:
    // Open modes; the numbers are part of the host interface. All are binary.
    enum MODE
    {
        FILE_READ = 0,          // read; the file must exist
        FILE_WRITE = 1,         // write; created or emptied
        FILE_APPEND = 2,        // write at the end; created when missing
        FILE_APPEND_PLUS = 3,   // read and write at the end; created when missing
        FILE_READ_UPDATE = 4,   // read and write; the file must exist
        FILE_WRITE_UPDATE = 5,  // read and write; created or emptied
        FILE_APPEND_UPDATE = 6, // same as FILE_APPEND_PLUS
    };

    virtual ~IFile();

    // The file's bytes when it keeps them in memory, else null.
    virtual const char* GetPointerConst() const = 0;
    virtual char* GetPointer() = 0;
    virtual bool Open(const boost::filesystem::path& path, MODE mode) = 0;
    virtual bool Valid() const = 0;
    // Seek, Tell and Read move the shared position, hence const.
    virtual void Seek(size_t position) const = 0;
    virtual size_t Tell() const = 0;
    virtual size_t GetSize() const = 0;
    // True only when all count bytes were delivered; read (when given)
    // receives the number actually delivered.
    virtual bool Read(char* destination, size_t count, size_t* read = nullptr) const = 0;
    // Both take a count of bytes, not characters. True only when all were written.
    virtual bool Write(const wchar_t* source, size_t count) = 0;
    virtual bool Write(const char* source, size_t count) = 0;
    virtual void Flush() = 0;
};

typedef std::shared_ptr<IFile> IFilePtr;
} // namespace QX
