#pragma once

#include <cstdint>
#include <vector>

#include "foundation/drawingmanager/drawingmanager.h"
#include "qxframework/qxexport.h"
#include "statesync/worldstate.h"

namespace QXSerialisation
{
class Serialiser;
}

// A recorded narration. Only its seek snapshot so far, which exercises
// also keep as their captured scene.
class ORV_API NarrationFile
{
public:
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
};

// Without its time key: the world state as narrations keep it, u64 file
// offset, i32 count of node lists, each an i32 count and its nodes. Reading
// resets the state first; a slot table this engine refuses fails as a read.
void Serialise(QXSerialisation::Serialiser& s, NarrationFile::NarrationIndexEntry& entry);
