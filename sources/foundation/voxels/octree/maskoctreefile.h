#pragma once

// The file side of a voxel project's mask octree (".ovk") and of its index
// backup (".mib"), without OpenGL: creating the file, reading and checking
// its header and trailing index, recovering an interrupted append from the
// backup, writing zero records, payloads and the index. The octree driver
// keeps the index in memory and calls these under its mask lock; tests and
// the fuzzer call them directly.
//
// The index is always written right after the last record written, its
// offset field equal to its own position, and entries of records allocated
// but not written yet stored as 0; so a file that ends in "INDX" with a
// consistent table is always readable, and each index write refreshes the
// backup with the same table.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/vec3.hpp>

#include "projectfileio/project/index.h"
#include "projectfileio/project/record.h"
#include "qxframework/qxexport.h"

namespace MaskOctree
{
// What a project expects its mask file to hold.
struct ORV_API Layout
{
    // The mask block size (each side a multiple of 4).
    glm::ivec3 blockSize{0};
    int32_t frames = 0;
    int32_t pyramidHeight = 0;
    int32_t treeK = 8;

    // Rows of width x 2 bytes padded to 4, times height and depth.
    uint64_t BodyBytes() const;
    uint64_t RecordBytes() const { return BodyBytes() + ProjectIO::k_recordFramingBytes; }
    ProjectIO::MainHeader Header() const;
    // The index as a new file holds it: every entry 0, at offset 36.
    ProjectIO::Index EmptyIndex() const;
};

enum class ReadResult
{
    Missing,   // no mask file
    Opened,    // header and index read; the backup refreshed
    Recovered, // the file was repaired from the backup
    Broken,    // left untouched: masks stay closed (why says so)
};

ORV_API boost::filesystem::path BackupPath(const boost::filesystem::path& maskFile);

class ORV_API MaskOctreeFile
{
public:
    MaskOctreeFile() = default;
    MaskOctreeFile(const boost::filesystem::path& path, const Layout& layout);

    const boost::filesystem::path& GetPath() const { return m_path; }
    const Layout& GetLayout() const { return m_layout; }

    // A new file (header and the empty index) replaces any old one by
    // rename, and its backup is written; index becomes that empty index.
    bool Create(ProjectIO::Index& index, std::string& why);
    // Reads and checks the header and the trailing index into index. A file
    // that does not end in a consistent index is repaired from a consistent
    // backup; otherwise it is reported Broken and not written.
    ReadResult Read(ProjectIO::Index& index, std::string& why);
    // Writes index at end (the end of the last record written) with entries
    // at or past end stored as 0, flushes, and refreshes the backup.
    bool WriteIndex(const ProjectIO::Index& index, uint64_t end, std::string& why);
    // A record of (frame, block) with an all-zero body at offset, flushed.
    bool AppendRecord(int32_t frame, int32_t block, uint64_t offset, std::string& why) const;
    // bytes over a record's body (offset: the record's offset + 20), flushed.
    bool WritePayload(uint64_t offset, const void* data, uint64_t bytes, std::string& why) const;
    // The body of the record that entry points at (stale flag ignored),
    // checked to be a mask block of (frame, block). False with why.
    bool ReadBody(uint64_t entry, int32_t frame, int32_t block, std::vector<char>& body, std::string& why) const;

    // Checks a table read from a file or backup against the layout: its
    // size, blocks per frame, and every entry a record place before end.
    bool CheckIndex(const ProjectIO::Index& index, uint64_t end, std::string& why) const;

private:
    bool WriteBackup(const ProjectIO::Index& index, uint64_t end, std::string& why) const;
    // The backup's index offset, saved file size and index, when consistent.
    bool ReadBackup(uint64_t fileSize, uint64_t& offset, uint64_t& savedSize, ProjectIO::Index& index,
                    std::string& why) const;

    boost::filesystem::path m_path;
    Layout m_layout;
};
} // namespace MaskOctree
