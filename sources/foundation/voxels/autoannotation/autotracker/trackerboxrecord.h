#pragma once

// The stored form of an auto tracker box: 28 bytes, six little-endian floats
// (min, then max, in voxels) and the frame as a signed 32-bit int, under
// "<experiment>::autoTracking::boxes::<id>". GL-free, for the fuzz target.

#include <cstdint>
#include <map>
#include <string>

#include <glm/vec3.hpp>

#include "projectfileio/metadata/dbaccessor.h"
#include "qxframework/qxexport.h"

struct TrackerBoxRecord
{
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
    int32_t frame = 0;
};

namespace ProjectIO
{
ORV_API void WriteValue(ValueWriter& w, const TrackerBoxRecord& v);
ORV_API void ReadValue(ValueReader& r, TrackerBoxRecord& v);
} // namespace ProjectIO

namespace TrackerBoxes
{
// "autoTracking::boxes::"; the store's keys put the experiment and "::" first.
extern const char* const k_keyPiece;

// The full key of box id in the store's experiment.
ORV_API std::string BoxKey(const ProjectIO::DBAccessor& db, int id);
// The id a full key ends in: the text after its last ':' as a decimal int of
// digits only, in int range; false for anything else.
ORV_API bool ParseBoxId(const std::string& key, int& id);
// The boxes of the store's experiment by id, in stored units. Records that
// do not decode (shorter than 28 bytes) and keys that end in no id are
// skipped with a warning each; empty values silently.
ORV_API std::map<int, TrackerBoxRecord> ReadBoxes(const ProjectIO::DBAccessor& db);
} // namespace TrackerBoxes
