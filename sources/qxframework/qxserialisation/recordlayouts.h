#pragma once

// Records that other parts of the engine store and share through the
// serialisation, each with its layout. The types hold only the fields that
// are encoded; the manager that owns a record takes it over together with its
// Serialise function when that manager is built (the decorations', the
// drawings' and the onion series' records are their managers' own).

#include <cstdint>
#include <map>
#include <string>

#include <glm/glm.hpp>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/voxels/octree/maskstroke.h"
#include "qxframework/qxserialisation/qxserialisation.h"

struct MeasuringToolManager
{
    // 5 floats. A length measurement is a vector of anchors.
    struct Anchor
    {
        glm::vec3 position{0.0f};
        float segmentLength = 0.0f;
        float totalLength = 0.0f;
    };
    // 10 floats.
    struct AngleAnchor
    {
        glm::vec3 position{0.0f};
        glm::vec3 ref1{0.0f};
        glm::vec3 ref2{0.0f};
        float angle = 0.0f;
    };
};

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

inline void Serialise(QXSerialisation::Serialiser& s, MeasuringToolManager::Anchor& r)
{
    s.Field(r.position);
    s.Field(r.segmentLength);
    s.Field(r.totalLength);
}

inline void Serialise(QXSerialisation::Serialiser& s, MeasuringToolManager::AngleAnchor& r)
{
    s.Field(r.position);
    s.Field(r.ref1);
    s.Field(r.ref2);
    s.Field(r.angle);
}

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
