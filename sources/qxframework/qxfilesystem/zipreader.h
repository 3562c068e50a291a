#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

namespace QX
{
// Reads a zip archive through a file handle (disk or memory): indexes it once,
// then hands out entries as memory files and extracts the whole archive.
// Entries whose general purpose bit 0 is set have their name and data
// scrambled with the reader's key. Methods: 0 stored, 8 raw deflate, 30 one
// LZ4 block. Every entry's CRC-32 is checked.
//
// Lookups and OpenFile may run on several threads at once (one lock guards
// the shared file position); construction and UnzipTo run on one thread.
class ORV_API ZipReader
{
public:
    struct Directory
    {
        std::map<std::string, Directory> m_subdirectories;
        std::map<std::string, int> m_files; // name -> entry ID
    };

    ZipReader(const FileHandle& archive, const char* key = "");
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // The archive opened and every record read cleanly.
    bool IsValid() const { return valid; }
    boost::filesystem::path GetFilePath() const;

    // Paths use '/' (a backslash in a stored name counts as '/'); a trailing
    // '/' ends the walk. Lookups are case-sensitive.
    Directory* GetDirectory(const boost::filesystem::path& path);
    bool DirExists(const boost::filesystem::path& path);
    bool FileExists(const boost::filesystem::path& path);
    // The uncompressed size of a file entry; false when there is none.
    bool GetFileSize(const boost::filesystem::path& path, uint64_t& size);
    int GetEntryCount() const { return static_cast<int>(entries.size()); }

    // A memory file with the entry's bytes, or an empty handle (the reason is
    // logged). A size the entry's data cannot decode to is refused before
    // the memory is taken.
    FileHandle OpenFile(int id);
    FileHandle OpenFile(const boost::filesystem::path& path);
    FileHandle OpenFile(const char* path);

    // Extracts every file below folder (created when missing). Entries whose
    // names would leave the folder (absolute, drive, "..", or
    // through a symbolic link) and symbolic-link entries are refused and
    // logged. Each file is written to a temporary file and renamed into place,
    // so a failed or cancelled entry leaves no partial file behind. progress
    // receives the share of the archive read so far. True when every file was
    // extracted; false on a refusal, a failure or cancellation.
    bool UnzipTo(const boost::filesystem::path& folder, std::function<void(float)> progress = {},
                 bool* cancel = nullptr);

private:
    struct Entry
    {
        std::string name; // full path inside the archive, '/' separators
        uint64_t dataOffset = 0;
        uint16_t extraFieldLength = 0;
        uint16_t nameLength = 0;
        uint64_t uncompressedSize = 0;
        uint64_t compressedSize = 0;
        uint32_t crc32 = 0;
        uint16_t modificationDate = 0;
        uint16_t modificationTime = 0;
        uint16_t compressionMethod = 0;
        uint16_t flags = 0;
        uint16_t versionNeeded = 0;
        uint32_t signature = 0;
        bool symbolicLink = false;
    };
    struct CentralValues;

    bool ReadAt(uint64_t position, void* destination, size_t count) const;
    void ReadEndRecords();
    void ReadLocalHeader(const CentralValues& central);
    void AddDirectory(const boost::filesystem::path& path);
    void AddFile(const Entry& entry);
    Directory* MakeDirectory(const boost::filesystem::path& path);
    bool EntryInBounds(const Entry& entry) const;
    bool UnzipFileTo(int id, FileHandle out, bool* cancel);
    bool UnzipDirectory(const Directory& directory, const std::string& relative, bool* cancel);
    bool ExtractFile(int id, bool* cancel);
    void RefuseTree(const Directory& directory, const std::string& reason);
    void Progress();

    Directory root;
    std::vector<Entry> entries;
    FileHandle file;
    std::string key;
    std::mutex mutex;
    bool valid = false;
    uint64_t archiveSize = 0;
    uint64_t processed = 0;
    std::function<void(float)> progress;
    boost::filesystem::path extractionFolder;
};

typedef std::shared_ptr<ZipReader> ZipReaderPtr;
} // namespace QX
