#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/voxels/raster/raster.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"
#include "statesync/worldstate.h"

namespace QXSerialisation
{
class Serialiser;
}

// A recorded narration as one ".ovn" file holds it: the recorded state items,
// the narrator's audio, a preview image, seek points with whole world-state
// snapshots and seek thumbnails. Blobs are handles: copies share them.
class ORV_API NarrationFile
{
public:
    // The version the writers of this engine write.
    static constexpr uint16_t k_currentFormatVersion = 5;

    struct NarrationFileHeader
    {
        uint16_t formatVersion = 0;
        uint32_t minBuildNumber = 0;
    };

    struct NarrationData
    {
        int32_t narrationDurationSeconds = 0;
        QX::FileHandle recording;
    };

    // The scene at one moment: the whole world state, where playback resumes
    // in the recording, and the local user's drawing, one list per stroke.
    struct NarrationIndexEntry
    {
        // A default state: a state only writes after its reset.
        NarrationIndexEntry() { state.Reset(); }

        StateSync::WorldState state;
        uint64_t fileOffset = 0;
        std::vector<std::vector<DrawingManager::DrawingNode>> drawingNodes;
    };

    // Empty growable memory files for the recording, preview and audio.
    NarrationFile();

    NarrationFileHeader header;
    std::vector<std::string> projectNames;
    std::vector<std::string> supplementaryFilePaths;
    NarrationData narration;
    QX::FileHandle preview;
    QX::FileHandle audioTrack;
    std::map<double, NarrationIndexEntry> narrationIndex;
    std::map<double, Raster> seekThumbnails;
};

// Without its time key: the world state as narrations keep it, u64 file
// offset, i32 count of node lists, each an i32 count and its nodes. Reading
// resets the state first; a slot table this engine refuses fails as a read.
void Serialise(QXSerialisation::Serialiser& s, NarrationFile::NarrationIndexEntry& entry);

// The ".ovn" layout. Every failure, including a count or length that the rest
// of the source cannot hold, throws the serialisation error before anything
// of that size is allocated; what was read before stays in the target.
namespace QXSerialisation
{
// Version 1: header, project names, supplementary paths, duration, recording,
// preview; 2 adds the audio; 3 the index without drawings; 4 the seek
// thumbnails; 5 the drawings in the index. Later versions read as 5.
ORV_API void ReadNarrationFile(QX::FileHandle file, NarrationFile& narration);
ORV_API void WriteNarrationFile(QX::FileHandle file, const NarrationFile& narration);
// What precedes the recording only: the header, the project names, the
// supplementary paths and the duration (a listing reads no recording).
ORV_API void ReadNarrationFileSummary(QX::FileHandle file, NarrationFile& narration);
// The first six bytes only.
ORV_API void ReadNarrationFileHeader(QX::FileHandle file, NarrationFile::NarrationFileHeader& header);

// u64 count, then the bytes. Reading a non-empty blob gives the target a new
// memory file of those bytes; an empty one leaves the target alone.
ORV_API void ReadBlob(Serialiser& s, QX::FileHandle& target);
ORV_API void WriteBlob(Serialiser& s, const QX::FileHandle& blob);

// i32 count, then per entry in ascending time: the time, the snapshot, the
// u64 file offset and (unless oldLayout, versions 3 and 4) the drawings. An
// equal time read later replaces the earlier entry.
ORV_API void ReadNarrationIndex(Serialiser& s, std::map<double, NarrationFile::NarrationIndexEntry>& index,
                                bool oldLayout = false);
ORV_API void WriteNarrationIndex(Serialiser& s, const std::map<double, NarrationFile::NarrationIndexEntry>& index,
                                 bool oldLayout = false);

ORV_API void ReadSeekThumbnails(Serialiser& s, std::map<double, Raster>& thumbnails);
ORV_API void WriteSeekThumbnails(Serialiser& s, const std::map<double, Raster>& thumbnails);

ORV_API void ReadWorldStateSnapshot(Serialiser& s, StateSync::WorldState& state);
ORV_API void WriteWorldStateSnapshot(Serialiser& s, const StateSync::WorldState& state);

ORV_API void ReadRaster(QX::FileHandle file, Raster& raster);
ORV_API void ReadRasterBody(Serialiser& s, Raster& raster);
ORV_API void WriteRaster(Serialiser& s, const Raster& raster);

// One drawing-node list: i32 count, 50 bytes per node.
ORV_API void ReadDrawingNodes(Serialiser& s, std::vector<DrawingManager::DrawingNode>& nodes);
ORV_API void WriteDrawingNodes(Serialiser& s, const std::vector<DrawingManager::DrawingNode>& nodes);

ORV_API void WriteStringList(Serialiser& s, const std::vector<std::string>& list);
} // namespace QXSerialisation
