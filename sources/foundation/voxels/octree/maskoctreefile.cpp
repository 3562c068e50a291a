/*
 * Keeps a mask file, its trailing index and a backup of that index consistent on disk, so that an
 * append cut short can be undone. Each call opens its own handle; between calls the object holds
 * just the path and the layout, and the index in memory belongs to the caller. An append runs in
 * two steps: AppendRecord writes over the old trailing index, then WriteIndex puts a new one
 * behind the record and refreshes the backup. Read accepts a file whose header and index fit the
 * layout, or else cuts it back to the backup's state. The Encode functions fix the byte layout
 * that the reading side compares against.
 */
#include "foundation/voxels/octree/maskoctreefile.h"

#include <cstring>

#include <boost/filesystem/operations.hpp>

#include "logging/logging.h"
#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace fs = boost::filesystem;

namespace MaskOctree
{
namespace
{
// The two 64-bit numbers ahead of the index record in a backup: the index offset and the file size
// that goes with it.
constexpr uint64_t kBackupHead = 16;

// Appends the value's bytes as they lie in memory, so the files carry the byte order of the
// machine that writes them.
template <typename T> void Put(std::string& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

template <typename T> T Get(const char* p)
{
    // Copied rather than read through a cast pointer, because p may have any alignment. The caller
    // makes sure that sizeof(T) bytes are there.
    T value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

// The index record as stored at end: entries of records at or past end are
// not in the file yet.
std::string EncodeIndex(const ProjectIO::Index& index, uint64_t end)
{
    std::string out;
    out.reserve(static_cast<size_t>(index.GetTableBytes()));
    Put<int32_t>(out, index.size);
    Put<int32_t>(out, index.blocksPerFrame);
    Put<int32_t>(out, static_cast<int32_t>(index.offsets.size()));
    // Bit 0 of an entry is a flag and not part of the position, so it is masked for the comparison
    // but stored with the entry. With end 36, an entry of 37 means position 36, which is not
    // written yet, and becomes 0.
    for (uint64_t entry : index.offsets)
        Put<uint64_t>(out, (entry & ~uint64_t(1)) >= end ? 0 : entry);
    Put<uint64_t>(out, end);
    Put<uint32_t>(out, ProjectIO::IO_INDEX_TABLE_DONE);
    return out;
}

// Parses an index record of exactly bytes.size() bytes.
bool DecodeIndex(const std::string& bytes, ProjectIO::Index& index)
{
    // A record without entries takes 24 bytes: three 32-bit numbers, the 64-bit offset and the
    // 32-bit end word. The count at byte 8 may be read only after this check.
    if (bytes.size() < 24)
        return false;
    // The count has to account for the exact length before it sizes a buffer: 73 entries need 24 +
    // 584 = 608 bytes. The 64-bit product cannot overflow for a 32-bit count.
    const int32_t count = Get<int32_t>(bytes.data() + 8);
    if (count < 0 || 24 + 8 * static_cast<uint64_t>(count) != bytes.size())
        return false;
    index.size = Get<int32_t>(bytes.data());
    index.blocksPerFrame = Get<int32_t>(bytes.data() + 4);
    index.offsets.resize(static_cast<size_t>(count));
    if (count > 0)
        std::memcpy(index.offsets.data(), bytes.data() + 12, 8 * static_cast<size_t>(count));
    index.indexOffset = Get<uint64_t>(bytes.data() + 12 + 8 * static_cast<size_t>(count));
    index.index_magicword = Get<uint32_t>(bytes.data() + 20 + 8 * static_cast<size_t>(count));
    index.ResetCache();
    // By now index is already overwritten, so a caller must not use it after false.
    return index.index_magicword == ProjectIO::IO_INDEX_TABLE_DONE;
}

// Nine 32-bit words, 36 bytes in all. Read compares a file's head with this string byte for byte,
// so a change of order or width here makes existing files unreadable.
std::string EncodeHeader(const ProjectIO::MainHeader& header)
{
    std::string out;
    Put<uint32_t>(out, ProjectIO::IO_MAGIC_INT_MASK);
    Put<uint32_t>(out, ProjectIO::IO_VERSION);
    const int32_t words[7] = {header.blockSize.x, header.blockSize.y, header.blockSize.z, header.frames,
                              header.pyramidHeight, header.channels,    header.dataType};
    for (int32_t word : words)
        Put<int32_t>(out, word);
    return out;
}

bool ReadAt(const QX::FileHandle& file, uint64_t offset, char* destination, uint64_t bytes)
{
    // Refuses a range that runs past the end before seeking, so a truncated file gives false and
    // not a partly filled buffer.
    if (offset + bytes > file.GetSize())
        return false;
    file.Seek(static_cast<size_t>(offset));
    return file.Read(destination, static_cast<size_t>(bytes));
}

bool WriteAt(QX::FileHandle& file, uint64_t offset, const char* source, uint64_t bytes)
{
    file.Seek(static_cast<size_t>(offset));
    // Success means written and flushed. The callers rely on that order: the index goes out after
    // its record, and the backup after the index.
    return file.Write(source, static_cast<size_t>(bytes)) && ProjectIO::FlushAndCheck(file);
}

QX::FileHandle OpenForUpdate(const fs::path& path)
{
    return QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ_UPDATE, QX::Location::WorkingDir);
}
} // namespace

uint64_t Layout::BodyBytes() const
{
    if (blockSize.x <= 0 || blockSize.y <= 0 || blockSize.z <= 0)
        return 0;
    // Rounds the row up to a multiple of 4 bytes: a width of 5 gives 10 bytes, padded to 12, and a
    // width of 8 stays at 16. The sides are widened to 64 bits first, so that the products are not
    // formed in 32 bits.
    const uint64_t row = (static_cast<uint64_t>(blockSize.x) * 2 + 3) / 4 * 4;
    return row * static_cast<uint64_t>(blockSize.y) * static_cast<uint64_t>(blockSize.z);
}

ProjectIO::MainHeader Layout::Header() const
{
    ProjectIO::MainHeader header;
    header.blockSize = blockSize;
    header.frames = frames;
    header.pyramidHeight = pyramidHeight;
    header.channels = 1;
    header.dataType = 1;
    return header;
}

ProjectIO::Index Layout::EmptyIndex() const
{
    ProjectIO::Index index;
    index.Create(treeK, frames, pyramidHeight);
    // In a file without records the index follows the header directly. CheckIndex also uses this
    // index as the model for the expected table shape.
    index.indexOffset = ProjectIO::k_headerBytes;
    return index;
}

fs::path BackupPath(const fs::path& maskFile)
{
    // Works on a copy, since replace_extension changes the path in place. "a/b.ovk" gives
    // "a/b.mib", so two mask files that differ in their extension alone would share one backup.
    fs::path backup = maskFile;
    return backup.replace_extension(".mib");
}

MaskOctreeFile::MaskOctreeFile(const fs::path& path, const Layout& layout) : m_path(path), m_layout(layout)
{
}

bool MaskOctreeFile::Create(ProjectIO::Index& index, std::string& why)
{
    ProjectIO::Index fresh = m_layout.EmptyIndex();
    // Checked before anything is written, so a bad layout leaves an existing file alone. The upper
    // limit is the one ReadBody applies to a record, and it keeps the body size within the 32-bit
    // field of the record header.
    if (fresh.size <= 0 || m_layout.BodyBytes() == 0 || m_layout.BodyBytes() > uint64_t(ProjectIO::IO_MAX_BLOCK_BYTES))
    {
        why = "the project's tree or block size gives no mask file";
        return false;
    }
    const std::string bytes = EncodeHeader(m_layout.Header()) + EncodeIndex(fresh, ProjectIO::k_headerBytes);
    QX::AtomicFileWriter writer(m_path);
    if (!writer.Valid() || !writer.GetHandle().Write(bytes.data(), bytes.size()) || !writer.Commit())
    {
        why = writer.GetError().empty() ? "the file could not be written" : writer.GetError();
        return false;
    }
    // The new file is already in place here. If the backup fails, the call returns false and the
    // caller's index stays as it was.
    if (!WriteBackup(fresh, ProjectIO::k_headerBytes, why))
        return false;
    index = std::move(fresh);
    return true;
}

bool MaskOctreeFile::CheckIndex(const ProjectIO::Index& index, uint64_t end, std::string& why) const
{
    const ProjectIO::Index expected = m_layout.EmptyIndex();
    // The shape is compared first: an index from another tree could hold plausible offsets but
    // assign them to the wrong blocks.
    if (index.size != expected.size || index.blocksPerFrame != expected.blocksPerFrame ||
        index.offsets.size() != expected.offsets.size())
    {
        why = "its index table does not fit the project's tree";
        return false;
    }
    // The table carries its own position. A table copied or left over from elsewhere in the file
    // fails here even when its entries look right.
    if (index.indexOffset != end || end < ProjectIO::k_headerBytes)
    {
        why = "its index table is not where it says it is";
        return false;
    }
    const uint64_t record = m_layout.RecordBytes();
    for (uint64_t entry : index.offsets)
    {
        const uint64_t offset = entry & ~uint64_t(1);
        if (offset == 0)
            continue;
        // Records are packed from the header on, so a valid position is a whole number of records
        // behind it. With a 36-byte header, 152-byte records and end 340, the positions 36 and 188
        // pass; 340 fails because its record would end past the index offset, and 100 fails
        // because it lies inside a record.
        if (offset < ProjectIO::k_headerBytes || offset + record > end ||
            (offset - ProjectIO::k_headerBytes) % record != 0)
        {
            why = "an index entry points outside the records";
            return false;
        }
    }
    return true;
}

ReadResult MaskOctreeFile::Read(ProjectIO::Index& index, std::string& why)
{
    // Selects the filesystem overloads that report through an error code and do not throw.
    boost::system::error_code error;
    if (m_path.empty() || !fs::is_regular_file(m_path, error))
        return ReadResult::Missing;
    QX::FileHandle file = OpenForUpdate(m_path);
    if (!file.Valid())
    {
        why = "it cannot be opened";
        return ReadResult::Broken;
    }
    const uint64_t size = file.GetSize();
    char head[ProjectIO::k_headerBytes];
    if (!ReadAt(file, 0, head, sizeof(head)))
    {
        why = "it is shorter than its header";
        return ReadResult::Broken;
    }
    // One comparison covers every header field. A mismatch ends the call before the backup is
    // looked at, because a file made for another layout is not an interrupted append.
    if (std::string(head, sizeof(head)) != EncodeHeader(m_layout.Header()))
    {
        why = "its header does not match the project (magic, version, mask block size, frames, pyramid height, "
              "channels 1, type 1)";
        return ReadResult::Broken;
    }

    // The trailing index, checked as the project's reader checks it.
    ProjectIO::Index found;
    std::string tableWhy;
    bool intact = ProjectIO::ReadTrailingIndexTable(file, found, tableWhy);
    // CheckIndex runs only on a table that was read. The table must also end exactly at the file's
    // end, as bytes behind it mean that a write was not completed.
    if (intact)
        intact = CheckIndex(found, found.indexOffset, tableWhy) &&
                 found.indexOffset + found.GetTableBytes() == size;
    if (intact)
    {
        // found is empty after the move, so the backup below is written from index.
        index = std::move(found);
        // A backup that cannot be refreshed only weakens a later recovery.
        std::string backupWhy;
        if (!WriteBackup(index, index.indexOffset, backupWhy))
            Print(PRINT_ERROR, "The mask index backup of %s was not refreshed: %s", m_path.string().c_str(),
                  backupWhy.c_str());
        return ReadResult::Opened;
    }

    // An interrupted append: the backup holds the last consistent index.
    uint64_t offset = 0;
    uint64_t savedSize = 0;
    ProjectIO::Index saved;
    std::string backupWhy;
    // The current size is passed in so that a backup describing a longer file is refused: recovery
    // can cut a file but cannot bring back lost records.
    if (!ReadBackup(size, offset, savedSize, saved, backupWhy))
    {
        why = "Ovk file is broken: " + tableWhy + ", and " + backupWhy;
        return ReadResult::Broken;
    }
    // Closed before the resize and opened again afterwards, so that no handle spans the change of
    // length.
    file.Close();
    fs::resize_file(m_path, savedSize, error);
    if (error)
    {
        why = "the file could not be cut back to its last consistent size: " + error.message();
        return ReadResult::Broken;
    }
    file = OpenForUpdate(m_path);
    // Cutting is not enough. The append started where the old index stood and may have overwritten
    // it, so the table is written again; it ends exactly at savedSize.
    const std::string table = EncodeIndex(saved, offset);
    if (!file.Valid() || !WriteAt(file, offset, table.data(), table.size()))
    {
        why = "the recovered index could not be written";
        return ReadResult::Broken;
    }
    index = std::move(saved);
    Print(PRINT_INFO, "The .ovk file has been recovered with last backup.");
    return ReadResult::Recovered;
}

bool MaskOctreeFile::WriteIndex(const ProjectIO::Index& index, uint64_t end, std::string& why)
{
    QX::FileHandle file = OpenForUpdate(m_path);
    const std::string table = EncodeIndex(index, end);
    if (!file.Valid() || !WriteAt(file, end, table.data(), table.size()))
    {
        why = "the index could not be written";
        return false;
    }
    // A longer file (an index written past this one before a recovery) would
    // keep a stale tail.
    if (file.GetSize() > end + table.size())
    {
        // The handle is released before the file is resized through its path.
        file.Close();
        boost::system::error_code error;
        fs::resize_file(m_path, end + table.size(), error);
        if (error)
        {
            why = "the file could not be cut after its index: " + error.message();
            return false;
        }
    }
    // Last on purpose: until the main file holds the new index, the old backup must stay available
    // for recovery.
    return WriteBackup(index, end, why);
}

bool MaskOctreeFile::AppendRecord(int32_t frame, int32_t block, uint64_t offset, std::string& why) const
{
    // A record is five 32-bit words (20 bytes), the body and a 4-byte end marker. When offset is
    // the end of the last record, this overwrites the trailing index, so the file needs a
    // WriteIndex behind the new record before it reads as intact again.
    const uint64_t body = m_layout.BodyBytes();
    std::string record;
    record.reserve(static_cast<size_t>(body + ProjectIO::k_recordFramingBytes));
    Put<uint32_t>(record, ProjectIO::IO_BLOCK_START);
    Put<int32_t>(record, static_cast<int32_t>(body));
    Put<int32_t>(record, frame);
    Put<int32_t>(record, block);
    Put<int32_t>(record, ProjectIO::IO_RECORD_RAW);
    record.append(static_cast<size_t>(body), '\0');
    Put<uint32_t>(record, ProjectIO::IO_BLOCK_END);
    QX::FileHandle file = OpenForUpdate(m_path);
    if (!file.Valid() || !WriteAt(file, offset, record.data(), record.size()))
    {
        why = "Failed to append to mask file";
        return false;
    }
    return true;
}

bool MaskOctreeFile::WritePayload(uint64_t offset, const void* data, uint64_t bytes, std::string& why) const
{
    QX::FileHandle file = OpenForUpdate(m_path);
    // The first body starts 20 bytes behind the header, and the 4 bytes kept free at the end are
    // the record's end marker. Only the file's bounds are tested here; the caller has to pass the
    // start of a body and no more bytes than it holds.
    if (!file.Valid() || offset < ProjectIO::k_headerBytes + 20 || offset + bytes + 4 > file.GetSize() ||
        !WriteAt(file, offset, static_cast<const char*>(data), bytes))
    {
        why = "the block's voxels could not be written";
        return false;
    }
    return true;
}

bool MaskOctreeFile::ReadBody(uint64_t entry, int32_t frame, int32_t block, std::vector<char>& body,
                              std::string& why) const
{
    // Clears the flag in bit 0 to get the position. An entry of 0 falls below the header size and
    // is refused with the unreadable ones.
    const uint64_t offset = entry & ~uint64_t(1);
    QX::FileHandle file = QX::FileSystem::OpenFile(m_path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    char head[20];
    if (!file.Valid() || offset < ProjectIO::k_headerBytes || !ReadAt(file, offset, head, sizeof(head)))
    {
        why = "no record header there";
        return false;
    }
    const uint32_t marker = Get<uint32_t>(head);
    const int32_t size = Get<int32_t>(head + 4);
    if (marker != ProjectIO::IO_BLOCK_START)
    {
        Print(PRINT_ERROR, "Attempt to read header from file at position %llu, but BlockStart marker not found.",
              static_cast<unsigned long long>(offset));
        why = "no start marker";
        return false;
    }
    // Tested before the size is used for the buffer, so a damaged number cannot ask for a huge or
    // negative allocation.
    if (size < 1 || size > ProjectIO::IO_MAX_BLOCK_BYTES)
    {
        Print(PRINT_ERROR, "Attempt to read header from file at position %llu, but bad block size %d found.",
              static_cast<unsigned long long>(offset), size);
        why = "bad block size";
        return false;
    }
    // The frame and block stored in the record must match the request, which catches an index
    // entry that points at another block's record.
    if (static_cast<uint64_t>(size) != m_layout.BodyBytes() || Get<int32_t>(head + 8) != frame ||
        Get<int32_t>(head + 12) != block || Get<int32_t>(head + 16) != ProjectIO::IO_RECORD_RAW)
    {
        why = "the record is not this mask block";
        return false;
    }
    body.resize(static_cast<size_t>(size));
    uint32_t end = 0;
    // The end marker is read from its place behind the body. On failure body has already been
    // resized and may hold partial data.
    if (!ReadAt(file, offset + 20, body.data(), body.size()) ||
        !ReadAt(file, offset + 20 + body.size(), reinterpret_cast<char*>(&end), 4) ||
        end != ProjectIO::IO_BLOCK_END)
    {
        why = "the record's body is cut short or has no end marker";
        return false;
    }
    return true;
}

bool MaskOctreeFile::WriteBackup(const ProjectIO::Index& index, uint64_t end, std::string& why) const
{
    const std::string table = EncodeIndex(index, end);
    std::string bytes;
    Put<uint64_t>(bytes, end);
    // The size the whole file has with this index at its end. For 73 entries and end 36 the table
    // takes 608 bytes, so 644 is stored and the backup itself is 16 + 608 = 624 bytes long.
    Put<uint64_t>(bytes, end + table.size());
    bytes += table;
    QX::AtomicFileWriter writer(BackupPath(m_path));
    if (!writer.Valid() || !writer.GetHandle().Write(bytes.data(), bytes.size()) || !writer.Commit())
    {
        why = writer.GetError().empty() ? "the backup could not be written" : writer.GetError();
        return false;
    }
    return true;
}

bool MaskOctreeFile::ReadBackup(uint64_t fileSize, uint64_t& offset, uint64_t& savedSize, ProjectIO::Index& index,
                                std::string& why) const
{
    boost::system::error_code error;
    const fs::path path = BackupPath(m_path);
    if (!fs::is_regular_file(path, error))
    {
        why = "there is no backup";
        return false;
    }
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    std::string bytes;
    // The size is limited to that of a full backup for this layout before the file is read into
    // memory. The lower limit makes the two reads and the substr below valid.
    if (!file.Valid() || file.GetSize() > kBackupHead + m_layout.EmptyIndex().GetTableBytes() ||
        !file.ReadAll(bytes) || bytes.size() < kBackupHead + 24)
    {
        why = "the backup is damaged";
        return false;
    }
    offset = Get<uint64_t>(bytes.data());
    savedSize = Get<uint64_t>(bytes.data() + 8);
    // The parts must agree: offset plus table gives the saved size, that size is not above the
    // current one, and every entry fits the layout. The reason given by CheckIndex is replaced by
    // the general text below.
    if (!DecodeIndex(bytes.substr(kBackupHead), index) || offset + index.GetTableBytes() != savedSize ||
        savedSize > fileSize || !CheckIndex(index, offset, why))
    {
        why = "the backup is damaged or does not fit the file";
        return false;
    }
    return true;
}
} // namespace MaskOctree
