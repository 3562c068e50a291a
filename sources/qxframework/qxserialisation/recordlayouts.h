#pragma once

// Records that other parts of the engine store and share through the
// serialisation, each with its layout. The records of the annotation
// managers, the mask strokes and the whiteboard strokes are their owners'
// own and only gathered here.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include <glm/glm.hpp>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/voxels/octree/maskstroke.h"
#include "interactiveobject/tablet/whiteboardstroke.h"
#include "qxframework/qxserialisation/qxserialisation.h"

namespace StateSync
{
// The world state's user audio: per user slot a 2,720-byte entry, the
// sample area (2,712 bytes: a block normally fills 1,354 samples of it) and
// the block's time stamp at byte 2,712; then one int32. Written without
// counts.
struct UserAudioRecord
{
    static constexpr int kSlots = 32;
    static constexpr int kSamples = 1356;
    struct Entry
    {
        int16_t samples[kSamples];
        double timeStamp;
    };
    Entry entries[kSlots];
    int32_t tail;
};
static_assert(sizeof(UserAudioRecord::Entry) == 2720, "a user audio entry is 2,720 bytes");
static_assert(offsetof(UserAudioRecord::Entry, timeStamp) == 2712, "the time stamp follows the sample area");
static_assert(sizeof(UserAudioRecord) == 32 * 2720 + 8, "32 entries and the int32, padded to 8");
} // namespace StateSync

namespace StateSync
{
inline void Serialise(QXSerialisation::Serialiser& s, UserAudioRecord& r)
{
    for (UserAudioRecord::Entry& entry : r.entries)
    {
        for (int16_t& sample : entry.samples)
            s.Field(sample);
        s.Field(entry.timeStamp);
    }
    s.Field(r.tail);
}
} // namespace StateSync
