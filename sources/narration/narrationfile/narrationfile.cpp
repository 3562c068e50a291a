/*
 * Turns a narration into a versioned byte layout and back. Reader and writer each run front to
 * back through one Serialiser, so both must handle the parts in the same order, and the format
 * version in the header decides which later parts are present. The summary part is shared by the
 * listing read and the full read. Blobs become memory files of their own, while the index,
 * thumbnails and drawings are counted lists read with a minimum element size.
 */
#include "narration/narrationfile/narrationfile.h"

#include <algorithm>
#include <memory>

#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace
{
// Each call makes a separate file. Copies of a handle share their file, so recording, preview and
// audio must not start from one common handle.
QX::FileHandle NewMemoryFile()
{
    return QX::FileHandle(new QX::MemoryFileAppenable(), "");
}

using QXSerialisation::Detail::Basic;

// The smallest stored index entry: time, an empty record and slot table,
// the offset. Only used to refuse counts early.
constexpr size_t k_minIndexEntrySize = 8 + 8;
} // namespace

// ReadBlob leaves its target alone for an empty blob, so these files are what remains when a part
// has no bytes or, for the audio, when the version predates it.
NarrationFile::NarrationFile()
    : preview(NewMemoryFile()), audioTrack(NewMemoryFile())
{
    narration.recording = NewMemoryFile();
}

// The order of state, offset and drawings has to match ReadNarrationIndex, which reads the same
// parts one by one.
void Serialise(QXSerialisation::Serialiser& s, NarrationFile::NarrationIndexEntry& entry)
{
    if (s.writing)
    {
        QXSerialisation::WriteWorldState(s.handle, entry.state);
    }
    else if (!QXSerialisation::ReadWorldState(s.handle, entry.state))
    {
        QXSerialisation::Fail("ReadWorldState", 0);
    }
    s.Field(entry.fileOffset);
    s.Field(entry.drawingNodes);
}

namespace QXSerialisation
{
void ReadNarrationFileHeader(QX::FileHandle file, NarrationFile::NarrationFileHeader& header)
{
    Serialiser s(file, false);
    s.Read(header.formatVersion);
    s.Read(header.minBuildNumber);
}

namespace
{
void ReadSummary(Serialiser& s, NarrationFile& narration)
{
    s.Read(narration.header.formatVersion);
    s.Read(narration.header.minBuildNumber);
    s.Read(narration.projectNames);
    s.Read(narration.supplementaryFilePaths);
    s.Read(narration.narration.narrationDurationSeconds);
}
} // namespace

void ReadNarrationFileSummary(QX::FileHandle file, NarrationFile& narration)
{
    Serialiser s(file, false);
    ReadSummary(s, narration);
}

void ReadNarrationFile(QX::FileHandle file, NarrationFile& narration)
{
    Serialiser s(file, false);
    ReadSummary(s, narration);
    ReadBlob(s, narration.narration.recording);
    ReadBlob(s, narration.preview);
    // ReadSummary has filled in the version. Version 1 ends after the preview; version 4 goes on
    // with the audio, the index without drawings and the thumbnails; version 5 differs from 4 only
    // in the index.
    const uint16_t version = narration.header.formatVersion;
    if (version >= 2)
        ReadBlob(s, narration.audioTrack);
    // The test for 5 comes first because such a file also passes the test for 3; its drawings
    // would then be left unread and taken for thumbnails.
    if (version >= 5)
        ReadNarrationIndex(s, narration.narrationIndex);
    else if (version >= 3)
        ReadNarrationIndex(s, narration.narrationIndex, true);
    if (version >= 4)
        ReadSeekThumbnails(s, narration.seekThumbnails);
}

// The header's version is written as given and also selects the parts, so the caller picks the
// layout by setting it. With version 2, an index or thumbnails held in memory are left out without
// an error.
void WriteNarrationFile(QX::FileHandle file, const NarrationFile& narration)
{
    Serialiser s(file, true);
    s.Write(narration.header.formatVersion);
    s.Write(narration.header.minBuildNumber);
    WriteStringList(s, narration.projectNames);
    WriteStringList(s, narration.supplementaryFilePaths);
    s.Write(narration.narration.narrationDurationSeconds);
    WriteBlob(s, narration.narration.recording);
    WriteBlob(s, narration.preview);
    const uint16_t version = narration.header.formatVersion;
    if (version >= 2)
        WriteBlob(s, narration.audioTrack);
    if (version >= 5)
        WriteNarrationIndex(s, narration.narrationIndex);
    else if (version >= 3)
        WriteNarrationIndex(s, narration.narrationIndex, true);
    if (version >= 4)
        WriteSeekThumbnails(s, narration.seekThumbnails);
}

void ReadBlob(Serialiser& s, QX::FileHandle& target)
{
    uint64_t n = 0;
    s.Read(n);
    if (n == 0)
        return;
    // The count may be hostile: nothing is allocated for more than is left.
    if (n > s.Remaining())
        Fail("Read", k_rasterVoxelsReadNumber);
    // Filled as a local handle and assigned last, so a failure on the way leaves the target with
    // its former file.
    QX::FileHandle blob(new QX::MemoryFileAppenable(static_cast<size_t>(n)), "");
    if (!blob.Valid() || blob.GetSize() != n)
        Fail("Read", k_rasterVoxelsReadNumber);
    const char* source = s.handle.GetPointerConst();
    if (source != nullptr)
    {
        // Straight from a memory-backed source.
        const size_t at = s.handle.Tell();
        if (!blob.Write(source + at, static_cast<size_t>(n)))
            Fail("Write", k_rasterVoxelsWriteNumber);
        // Copying through the pointer does not move the source, so the position is advanced by
        // hand: a blob of 10 bytes at position 30 puts the next read at 40.
        s.handle.Seek(at + static_cast<size_t>(n));
    }
    else
    {
        // Straight into the new file's own storage.
        if (!s.handle.Read(blob.GetPointer(), static_cast<size_t>(n)))
            Fail("Read", k_rasterVoxelsReadNumber);
    }
    blob.Seek(0);
    target = blob;
}

void WriteBlob(Serialiser& s, const QX::FileHandle& blob)
{
    // An invalid handle is stored like an empty file, as a count of 0.
    const uint64_t n = blob.Valid() ? blob.GetSize() : 0;
    s.Write(n);
    if (n == 0)
        return;
    const char* data = blob.GetPointerConst();
    if (data != nullptr)
    {
        if (!s.handle.Write(data, static_cast<size_t>(n)))
            Fail("Write", k_rasterVoxelsWriteNumber);
        return;
    }
    // Without a pointer to its bytes the blob is copied in pieces of at most 1 MiB, so 2.5 MiB
    // takes two full pieces and a half one. This path moves the blob's position although the
    // handle is const.
    blob.Seek(0);
    std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(n, 1u << 20)));
    uint64_t left = n;
    while (left > 0)
    {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        if (!blob.Read(buffer.data(), chunk))
            Fail("Read", k_rasterVoxelsReadNumber);
        if (!s.handle.Write(buffer.data(), chunk))
            Fail("Write", k_rasterVoxelsWriteNumber);
        left -= chunk;
    }
}

void ReadNarrationIndex(Serialiser& s, std::map<double, NarrationFile::NarrationIndexEntry>& index, bool oldLayout)
{
    const size_t count = s.ReadCount(Basic<int32_t>::readNumber, k_minIndexEntrySize);
    for (size_t i = 0; i < count; ++i)
    {
        double time = 0.0;
        s.Read(time);
        NarrationFile::NarrationIndexEntry entry;
        ReadWorldStateSnapshot(s, entry.state);
        s.Read(entry.fileOffset);
        if (!oldLayout)
        {
            // Each list starts with its own i32 count, so even an empty one takes 4 bytes.
            const size_t lists = s.ReadCount(Basic<int32_t>::readNumber, 4);
            entry.drawingNodes.resize(lists);
            for (auto& nodes : entry.drawingNodes)
                ReadDrawingNodes(s, nodes);
        }
        // The map is not cleared beforehand: entries it already holds stay unless a stored time
        // equals theirs.
        index[time] = std::move(entry);
    }
}

void WriteNarrationIndex(Serialiser& s, const std::map<double, NarrationFile::NarrationIndexEntry>& index,
                         bool oldLayout)
{
    s.WriteCount(index.size());
    for (const auto& item : index)
    {
        s.Write(item.first);
        if (oldLayout)
        {
            WriteWorldStateSnapshot(s, item.second.state);
            s.Write(static_cast<uint64_t>(item.second.fileOffset));
        }
        else
        {
            s.Write(item.second);
        }
    }
}

void ReadSeekThumbnails(Serialiser& s, std::map<double, Raster>& thumbnails)
{
    const size_t count = s.ReadCount(Basic<int32_t>::readNumber, 8 + 16);
    for (size_t i = 0; i < count; ++i)
    {
        double time = 0.0;
        s.Read(time);
        Raster raster;
        ReadRasterBody(s, raster);
        thumbnails[time] = std::move(raster);
    }
}

void WriteSeekThumbnails(Serialiser& s, const std::map<double, Raster>& thumbnails)
{
    s.WriteCount(thumbnails.size());
    for (const auto& item : thumbnails)
    {
        s.Write(item.first);
        WriteRaster(s, item.second);
    }
}

void ReadWorldStateSnapshot(Serialiser& s, StateSync::WorldState& state)
{
    if (!ReadWorldState(s.handle, state))
        Fail("ReadWorldState", 0);
}

void WriteWorldStateSnapshot(Serialiser& s, const StateSync::WorldState& state)
{
    WriteWorldState(s.handle, state);
}

void ReadRaster(QX::FileHandle file, Raster& raster)
{
    Serialiser s(file, false);
    ReadRasterBody(s, raster);
}

void ReadRasterBody(Serialiser& s, Raster& raster)
{
    if (s.reading)
        Serialise(s, raster);
    else
        WriteRaster(s, raster);
}

void WriteRaster(Serialiser& s, const Raster& raster)
{
    // A second serialiser on the same handle forces writing whatever mode s is in. The const_cast
    // is needed because Serialise takes a mutable raster to serve reading too.
    Serialiser writer(s.handle, true);
    Serialise(writer, const_cast<Raster&>(raster));
}

void ReadDrawingNodes(Serialiser& s, std::vector<DrawingManager::DrawingNode>& nodes)
{
    // With records of 50 bytes, 120 bytes left can hold two nodes, so a count of 3 is refused
    // before the resize.
    const size_t count = s.ReadCount(Basic<int32_t>::readNumber, DrawingManager::k_nodeRecordSize);
    nodes.resize(count);
    for (auto& node : nodes)
        Serialise(s, node);
}

void WriteDrawingNodes(Serialiser& s, const std::vector<DrawingManager::DrawingNode>& nodes)
{
    s.Write(nodes);
}

void WriteStringList(Serialiser& s, const std::vector<std::string>& list)
{
    s.Write(list);
}
} // namespace QXSerialisation
