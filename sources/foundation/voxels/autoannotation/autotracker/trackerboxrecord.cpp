/*
 * Converts box records to and from their stored bytes, and maps between box ids and store keys.
 * ReadBoxes reads the records under the experiment's prefix and takes each id from the end of its
 * key through ParseBoxId, the counterpart of BoxKey.
 */
#include "foundation/voxels/autoannotation/autotracker/trackerboxrecord.h"

#include <charconv>
#include <limits>

#include "logging/logging.h"

namespace ProjectIO
{
void WriteValue(ValueWriter& w, const TrackerBoxRecord& v)
{
    for (const glm::vec3* corner : {&v.min, &v.max})
        for (int c = 0; c < 3; ++c)
            WriteValue(w, (*corner)[c]);
    WriteValue(w, v.frame);
}

// Must read the fields in the order WriteValue writes them, since nothing in the bytes names a
// field.
void ReadValue(ValueReader& r, TrackerBoxRecord& v)
{
    for (glm::vec3* corner : {&v.min, &v.max})
        for (int c = 0; c < 3; ++c)
            ReadValue(r, (*corner)[c]);
    ReadValue(r, v.frame);
}
} // namespace ProjectIO

namespace TrackerBoxes
{
const char* const k_keyPiece = "autoTracking::boxes::";

std::string BoxKey(const ProjectIO::DBAccessor& db, int id)
{
    return db.GetExperiment() + "::" + k_keyPiece + std::to_string(id);
}

bool ParseBoxId(const std::string& key, int& id)
{
    const size_t colon = key.rfind(':');
    const char* first = key.data() + (colon == std::string::npos ? 0 : colon + 1);
    const char* last = key.data() + key.size();
    if (first == last)
        return false;
    // from_chars alone would accept a leading minus, so "-1" is turned away here.
    for (const char* c = first; c != last; ++c)
        if (*c < '0' || *c > '9')
            return false;
    int value = 0;
    const std::from_chars_result parsed = std::from_chars(first, last, value);
    // Digits too large for an int, such as 99999999999, fail here, and the caller's id keeps its
    // value.
    if (parsed.ec != std::errc() || parsed.ptr != last)
        return false;
    id = value;
    return true;
}

std::map<int, TrackerBoxRecord> ReadBoxes(const ProjectIO::DBAccessor& db)
{
    std::map<std::string, TrackerBoxRecord> records;
    // The records that do not decode are logged and left out by the read.
    db.ReadRecords(db.GetExperiment() + "::autoTracking::boxes", records);
    std::map<int, TrackerBoxRecord> boxes;
    for (const auto& entry : records)
    {
        int id = 0;
        if (!ParseBoxId(entry.first, id))
        {
            Print(PRINT_WARNING, "Auto tracker: the box key \"%s\" names no box; skipped", entry.first.c_str());
            continue;
        }
        // Keys ending in "07" and "7" both give id 7; the one later in string order, "7", wins.
        boxes[id] = entry.second;
    }
    return boxes;
}
} // namespace TrackerBoxes
