#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

namespace QX
{
// Writes a zip archive sequentially into a file handle positioned at the start
// of an empty file. Every entry carries ZIP64 sizes; names are stored in code
// page 437 (UTF-8, flagged, when they need characters it lacks); an entry is
// dated by its source file's modification time (folders and sources that are
// no file on disk: the time they were added). Methods: 0 stored, 8 raw deflate, 30 one LZ4 block. A scrambled
// entry (general purpose bit 0) has its name and data scrambled with the
// writer's key. The central directory is written by Close or, failing that, by
// the destructor: the archive is complete only then.
//
// Every Add reports whether the entry was written. An entry refused before
// any byte was written leaves the archive as it was; a write that failed
// damages it, and every later call then fails. A streamed entry abandoned
// midway (cancel, read or compression failure) stays in the file as dead
// bytes without a central record; later entries are unaffected.
class ORV_API ZipWriter
{
public:
    ZipWriter(const FileHandle& archive, const char* key = "");
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // A folder entry; the name ends in '/' (one is added when it does not).
    bool AddDirectory(const char* name, bool scramble = false);
    // The whole source (from its start) is read and compressed in memory.
    bool AddFile(const char* name, FileHandle source, int compressionMethod, bool scramble = false);
    bool AddFile(const std::string& name, FileHandle source, int compressionMethod, bool scramble = false);
    bool AddFile(const boost::filesystem::path& name, FileHandle source, int compressionMethod,
                 bool scramble = false);
    // Streams the source in 1 MiB chunks (methods 0 and 8 only), whatever its
    // size. progress receives the share read after every chunk; a cancel flag
    // set to true abandons the entry.
    bool AddFileInParts(const char* name, FileHandle source, int compressionMethod, bool scramble = false,
                        std::function<void(float)> progress = {}, bool* cancel = nullptr);

    // Writes the central directory and the end records and flushes. True when
    // every byte of the archive was written; later calls return the same.
    bool Close();
    // No write has failed so far.
    bool IsGood() const { return !failed; }

private:
    struct CentralRecord
    {
        uint16_t flags;
        uint16_t method;
        // MS-DOS time in the low half, date in the high half.
        uint32_t stamp;
        uint32_t crc32;
        uint64_t uncompressedSize;
        uint64_t compressedSize;
        uint64_t localHeaderOffset;
    };

    bool PrepareName(const char* name, bool scramble, std::string& stored, uint16_t& flags);
    // Writes and counts; a failure marks the archive damaged.
    bool Write(const void* data, size_t size);
    std::string LocalHeader(uint16_t flags, uint16_t method, uint32_t stamp, uint32_t crc, const std::string& name,
                            bool withSizes, uint64_t uncompressed, uint64_t compressed) const;
    void AddCentral(const CentralRecord& record, const std::string& name);

    FileHandle file;
    uint64_t offset = 0;
    uint64_t centralDirectorySize = 0;
    std::vector<CentralRecord> centralRecords;
    std::vector<std::string> names;
    std::string key;
    bool failed = false;
    bool closed = false;
    bool closeResult = false;
};
} // namespace QX
