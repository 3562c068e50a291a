/*
 * Builds, loads and edits narration files on disk. Writes go through an atomic file writer that is
 * committed only after the content callback has returned, and relative paths are first resolved to
 * the program data folder. The recording is a run of timed records, each packed with items that
 * carry an id but no length, so the only way past an item is to process it against a scratch world
 * state. The project and image listings and the project swap all rest on that walk, and the swap
 * also corrects record lengths and index offsets.
 */
#include "narration/narrationfile/narrationfilewriter.h"

#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "qxframework/qxfilesystem/atomicfile.h"
#include "qxframework/qxfilesystem/filesystem.h"
#include "qxframework/qxfilesystem/memoryfile.h"
#include "qxframework/qxfilesystem/safepath.h"
#include "qxframework/qxserialisation/qxserialisation.h"
#include "statesync/istateprocessor.h"

namespace
{
using QXSerialisation::Fail;

constexpr uint32_t k_openedProject = IStateProcessor::OpenedProject;
constexpr uint32_t k_supplementalImage = IStateProcessor::SupplementalImage;

// Gives messages such as "IO Error. Failed on OpenFile x.ovn in QXSerialisation: reason", with the
// last part dropped if no reason is given. Being noreturn lets WriteNewAtomically end on this call
// without a return value.
[[noreturn]] void FailOnPath(const std::string& what, const boost::filesystem::path& path,
                             const std::string& why = std::string())
{
    throw std::runtime_error("IO Error. Failed on " + what + " " + path.string() + " in QXSerialisation" +
                             (why.empty() ? std::string() : ": " + why));
}

// One recording record: time, u32 byte count, that many bytes of items.
struct RecordingRecord
{
    double time = 0.0;
    std::string bytes;
};

// The next record at the recording's position; a record cut short or
// running past the recording throws.
RecordingRecord ReadRecord(const QX::FileHandle& recording)
{
    // The serialiser and the recording handle share one position: after the 12 bytes of time and
    // count, the raw read below continues with the items.
    QXSerialisation::Serialiser s(recording, false);
    RecordingRecord record;
    s.Read(record.time);
    uint32_t n = 0;
    s.Read(n);
    // Checked before the resize, so a count of 4 billion in a short recording fails without
    // allocating that much.
    if (n > s.Remaining())
        Fail("Read", 159);
    record.bytes.resize(n);
    if (n != 0 && !recording.Read(&record.bytes[0], n))
        Fail("Read", 159);
    return record;
}

// Applies the item at the packet's position to the scratch state: an
// unknown item, which leaves nothing after it findable, throws.
void ApplyItem(StateSync::WorldState& scratch, const QX::FileHandle& packet)
{
    // Run for its side effect on the packet, which ends up behind the item. That is how callers
    // learn where the next item starts.
    if (!StateProcessorRegister::ProcessState(&scratch, packet, false))
        Fail("ProcessState", 0);
}

// The reset is required: a world state accepts writes only after it.
StateSync::WorldState ScratchState()
{
    StateSync::WorldState state;
    state.Reset();
    return state;
}

// Walks every item of the recording; visit gets the item's id with the
// packet positioned after the id, and either consumes the value (true) or
// leaves it for the scratch state (false).
template <typename Visit>
void WalkRecording(QX::FileHandle& recording, Visit visit)
{
    // One scratch state serves the whole recording, so every applied item meets the state left by
    // those applied before it.
    StateSync::WorldState scratch = ScratchState();
    recording.Seek(0);
    while (recording.Tell() < recording.GetSize())
    {
        const RecordingRecord record = ReadRecord(recording);
        // The packet borrows the record's bytes without copying. The record is declared first and
        // therefore outlives it.
        QX::FileHandle packet(new QX::MemoryFileNoCopy(record.bytes.data(), record.bytes.size()), "");
        while (packet.Tell() < packet.GetSize())
        {
            const size_t start = packet.Tell();
            uint32_t id = 0;
            QXSerialisation::Serialiser s(packet, false);
            s.Read(id);
            if (!visit(id, s))
            {
                // Back to the id, because ProcessState reads the item from its start. This also
                // undoes whatever visit has read of the value.
                packet.Seek(start);
                ApplyItem(scratch, packet);
            }
        }
    }
}
} // namespace

namespace NarrationFiles
{
void WriteAtomically(const boost::filesystem::path& target, const std::function<void(QX::FileHandle&)>& write)
{
    QX::AtomicFileWriter writer(target);
    if (!writer.Valid())
        FailOnPath("OpenFile", target, writer.GetError());
    // If the callback throws, Commit is never reached.
    write(writer.GetHandle());
    if (!writer.Commit())
        FailOnPath("Commit", target, writer.GetError());
}

// Returns false when the commit fails and something already stands at the target, so a caller can
// try another name. Other failures throw.
bool WriteNewAtomically(const boost::filesystem::path& target, const std::function<void(QX::FileHandle&)>& write)
{
    QX::AtomicFileWriter writer(target);
    if (!writer.Valid())
        FailOnPath("OpenFile", target, writer.GetError());
    write(writer.GetHandle());
    if (writer.CommitNew())
        return true;
    boost::system::error_code ec;
    // symlink_status looks at the link itself, so a link pointing nowhere still counts as an
    // existing target.
    if (boost::filesystem::exists(boost::filesystem::symlink_status(target, ec)))
        return false;
    FailOnPath("Commit", target, writer.GetError());
}

QX::FileHandle OpenForReading(const boost::filesystem::path& path)
{
    QX::FileHandle file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    if (!file.Valid())
        FailOnPath("OpenFile", path);
    return file;
}

boost::filesystem::path ProgramDataPath(const boost::filesystem::path& relative)
{
    const boost::filesystem::path path = QX::FileSystem::GetWritePath(relative, QX::Location::ProgramData);
    if (path.empty())
        FailOnPath("OpenFile", relative);
    return path;
}
} // namespace NarrationFiles

void NarrationFileWriter::WriteFile(int minBuildNumber, const std::string& name, QX::FileHandle recording,
                                    int durationSeconds, std::vector<std::string> projectNames,
                                    std::vector<std::string> supplementaryFilePaths, QX::FileHandle preview,
                                    QX::FileHandle audioTrack,
                                    std::map<double, NarrationFile::NarrationIndexEntry> index,
                                    std::map<double, Raster> seekThumbnails)
{
    // The name comes from the host: it must not lead out of the folder.
    const std::string fileName = name + ".ovn";
    // The check covers the complete file name, extension included, and runs before anything is
    // built or written.
    const std::string refused = QX::SafePath::CheckFileName(fileName);
    if (!refused.empty())
        FailOnPath("OpenFile", fileName, refused);

    NarrationFile narration;
    narration.header.formatVersion = NarrationFile::k_currentFormatVersion;
    narration.header.minBuildNumber = static_cast<uint32_t>(minBuildNumber);
    narration.projectNames = std::move(projectNames);
    narration.supplementaryFilePaths = std::move(supplementaryFilePaths);
    narration.narration.narrationDurationSeconds = durationSeconds;
    narration.narration.recording = recording;
    narration.preview = preview;
    if (audioTrack.Valid())
    {
        // The audio is copied from its current position, not from its start: at position 10 of
        // 100, the last 90 bytes are kept. A position at or past the end gives an empty track.
        // Recording and preview stay shared handles, and WriteBlob stores them whole.
        const size_t at = audioTrack.Tell();
        const size_t size = audioTrack.GetSize();
        const size_t n = at < size ? size - at : 0;
        std::string bytes(n, '\0');
        if (n != 0 && !audioTrack.Read(&bytes[0], n))
            Fail("Read", 159);
        narration.audioTrack = QX::FileHandle(new QX::MemoryFileAppenable(), "");
        if (n != 0 && !narration.audioTrack.Write(bytes.data(), n))
            Fail("Write", 146);
    }
    narration.narrationIndex = std::move(index);
    narration.seekThumbnails = std::move(seekThumbnails);
    WriteFile(std::move(narration), boost::filesystem::path("narration") / fileName);
}

void NarrationFileWriter::WriteFile(NarrationFile narration, const boost::filesystem::path& path)
{
    WriteFileWorkingDir(std::move(narration), NarrationFiles::ProgramDataPath(path));
}

void NarrationFileWriter::WriteFileWorkingDir(NarrationFile narration, const boost::filesystem::path& path)
{
    NarrationFiles::WriteAtomically(path, [&](QX::FileHandle& file) {
        QXSerialisation::WriteNarrationFile(file, narration);
    });
}

NarrationFile NarrationFileWriter::ReadFileWorkingDir(const boost::filesystem::path& path)
{
    QX::FileHandle file = NarrationFiles::OpenForReading(path);
    NarrationFile narration;
    QXSerialisation::ReadNarrationFile(file, narration);
    return narration;
}

void NarrationFileWriter::WriteOVAWorkingDir(LearningModule module, const boost::filesystem::path& path)
{
    NarrationFiles::WriteAtomically(path, [&](QX::FileHandle& file) { module.Write(file); });
}

LearningModule NarrationFileWriter::ReadOVAWorkingDir(const boost::filesystem::path& path)
{
    return LearningModule::Read(NarrationFiles::OpenForReading(path));
}

// The result shares its blobs with the source, since handles are copied and not their bytes. It
// keeps the source's format version, which later selects the layout written, and leaves both name
// lists empty.
NarrationFile NarrationFileWriter::GetAsNarrationFile(PresentationFile::Narration& source)
{
    NarrationFile narration;
    narration.header.formatVersion = source.narrationFormatVersion;
    narration.header.minBuildNumber = 0;
    narration.narration.recording = source.narrationRecording;
    narration.narration.narrationDurationSeconds = source.narrationDurationSeconds;
    narration.narrationIndex = source.narrationIndex;
    narration.audioTrack = source.narrationAudioTrack;
    narration.seekThumbnails = source.seekThumbnails;
    narration.preview = source.narrationThumbnail;
    return narration;
}

// Names come back sorted and without duplicates. Items that open a project are consumed here and
// never reach the scratch state.
std::set<std::string> NarrationFileWriter::GetNarrationProjects(QX::FileHandle& recording)
{
    std::set<std::string> names;
    WalkRecording(recording, [&](uint32_t id, QXSerialisation::Serialiser& s) {
        if (id != k_openedProject)
            return false;
        std::string name;
        s.Read(name);
        names.insert(name);
        return true;
    });
    return names;
}

std::set<std::string> NarrationFileWriter::GetNarrationFiles(QX::FileHandle& recording)
{
    std::set<std::string> names;
    WalkRecording(recording, [&](uint32_t id, QXSerialisation::Serialiser& s) {
        if (id == k_supplementalImage)
        {
            // The image item carries more than its name: the whole item is
            // still applied.
            std::string name;
            s.Read(name);
            names.insert(name);
        }
        // False even after the name was read: the walk then rewinds and applies the item in full.
        return false;
    });
    return names;
}

// Rewrites each item that opens a project to name newName, then brings the index and the project
// list in line. A different name length shifts all bytes after it, so record lengths and index
// offsets have to follow.
void NarrationFileWriter::SwapProjectReference(NarrationFile& narration, const std::string& newName)
{
    // Everything is built aside first: a damaged recording changes nothing.
    QX::FileHandle output(new QX::MemoryFileAppenable(), "");
    QXSerialisation::Serialiser out(output, true);
    std::set<std::string> replaced;
    std::map<float, int64_t> growthByTime;
    StateSync::WorldState scratch = ScratchState();

    QX::FileHandle recording = narration.narration.recording;
    recording.Seek(0);
    while (recording.Tell() < recording.GetSize())
    {
        const RecordingRecord record = ReadRecord(recording);
        out.Write(record.time);
        // Remembers where the byte count stands, because its final value is known only after the
        // items have been copied.
        const size_t lengthAt = output.Tell();
        out.Write(static_cast<uint32_t>(record.bytes.size()));
        QX::FileHandle packet(new QX::MemoryFileNoCopy(record.bytes.data(), record.bytes.size()), "");
        QXSerialisation::Serialiser in(packet, false);
        int64_t growth = 0;
        bool opensProject = false;
        while (packet.Tell() < packet.GetSize())
        {
            const size_t start = packet.Tell();
            uint32_t id = 0;
            in.Read(id);
            if (id == k_openedProject)
            {
                std::string oldName;
                in.Read(oldName);
                replaced.insert(oldName);
                out.Write(id);
                out.Write(newName);
                // Only the characters count, as the id and the string's length field keep their
                // size: "ab" replaced by "abcde" adds 3, the reverse gives -3.
                growth += static_cast<int64_t>(newName.size()) - static_cast<int64_t>(oldName.size());
                opensProject = true;
                continue;
            }
            packet.Seek(start);
            ApplyItem(scratch, packet);
            const size_t end = packet.Tell();
            // Other items are copied byte for byte, with the range taken from how far ApplyItem
            // moved the packet.
            if (!output.Write(record.bytes.data() + start, end - start))
                Fail("Write", 146);
        }
        if (opensProject)
        {
            // A record of 40 bytes with a growth of 3 gets the count 43. The sum is made in 64
            // bits so that a result outside the u32 field is caught before it is narrowed.
            const int64_t length = static_cast<int64_t>(record.bytes.size()) + growth;
            if (length < 0 || length > static_cast<int64_t>(UINT32_MAX))
                Fail("WriteUInt", 86);
            const size_t end = output.Tell();
            output.Seek(lengthAt);
            out.Write(static_cast<uint32_t>(length));
            // Back to the end, or the next record would overwrite the items just copied.
            output.Seek(end);
            // Added up rather than assigned, since several records may carry the same time.
            growthByTime[static_cast<float>(record.time)] += growth;
        }
    }

    std::map<double, NarrationFile::NarrationIndexEntry> index = narration.narrationIndex;
    for (auto& item : index)
    {
        NarrationFile::NarrationIndexEntry& entry = item.second;
        // The copy's slot table is its own: the original stays as it was
        // until everything has been rebuilt.
        if (!entry.state.SetSlot(0, newName))
            Fail("SetSlot", 0);
        // Sums the growth of the records that are not later than this entry. If a record at time 2
        // grew by 3, an entry at time 10 moves from offset 100 to 103, while one at time 1 stays
        // put. The sum is signed because shorter names move offsets back.
        int64_t moved = 0;
        for (const auto& growth : growthByTime)
        {
            if (static_cast<double>(growth.first) <= item.first)
                moved += growth.second;
        }
        entry.fileOffset = static_cast<uint64_t>(static_cast<int64_t>(entry.fileOffset) + moved);
    }

    // The new name leads, and names found in the recording's rewritten items drop out: with "a"
    // swapped for "c", the list "a", "b" becomes "c", "b".
    std::vector<std::string> projectNames{newName};
    for (const std::string& name : narration.projectNames)
    {
        if (replaced.count(name) == 0)
            projectNames.push_back(name);
    }

    // Rewound so that the new recording is handed over at its start. The narration's own members
    // are replaced only from here on, after every step that can fail on the data.
    output.Seek(0);
    narration.narrationIndex = std::move(index);
    narration.projectNames = std::move(projectNames);
    narration.narration.recording = output;
}

// A 4-byte count plus the characters, so "abc" takes 7 bytes.
size_t NarrationFileWriter::GetSerializedSize(const std::string& value) const
{
    return 4 + value.size();
}

// The list has a 4-byte count of its own: "ab" and "c" give 4 + 6 + 5 = 15, and an empty list
// gives 4.
size_t NarrationFileWriter::GetSerializedSize(const std::vector<std::string>& values) const
{
    size_t size = 4;
    for (const std::string& value : values)
        size += GetSerializedSize(value);
    return size;
}
