#pragma once

// Records that other parts of the engine store and share through the
// serialisation, each with its layout. The types hold only the fields that
// are encoded; the manager that owns a record takes it over together with its
// Serialise function when that manager is built (the decorations', the
// drawings', the onion series', the labels' and the measurements' records
// are their managers' own).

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
#include "qxframework/qxserialisation/qxserialisation.h"

// 8 int32, 1 float.
struct WhiteboardStroke
{
    glm::ivec2 start{0};
    glm::ivec2 end{0};
    glm::ivec4 color{0};
    float radius = 0.0f;
};

namespace StateSync
{
// The world state's fixed table: per user slot the last sound block and its
// time stamp, then one int32. Written without counts.
struct UserAudioRecord
{
    static constexpr int kSlots = 32;
    static constexpr int kSamples = 1354;
    struct Entry
    {
        int16_t samples[kSamples];
        double timeStamp;
    };
    Entry entries[kSlots];
    int32_t tail;
};
} // namespace StateSync

inline void Serialise(QXSerialisation::Serialiser& s, WhiteboardStroke& r)
{
    s.Field(r.start);
    s.Field(r.end);
    s.Field(r.color);
    s.Field(r.radius);
}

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
