/*
 * Turns received bytes into mask strokes and mask colours, and judges received boxes and display
 * modes, without changing any state outside its results. Both list decoders run through one
 * template that checks the count against the bytes present, reads into a temporary list and hands
 * it over only when complete. Failures, exceptions included, end as a logged warning and a false
 * result, so callers need no handler for decoding errors.
 */
#include "foundation/roimanager/roisharedstate.h"

#include <cmath>
#include <exception>

#include "logging/logging.h"
#include "projectfileio/metadata/metavalue.h"

namespace
{
constexpr size_t k_strokeBytes = 84;
constexpr size_t k_texelBytes = 6;

// Reads the count and each record into a temporary; the caller's list is
// replaced only when every record decoded.
template <typename Record, typename ReadRecord>
bool DecodeList(const std::string& bytes, std::vector<Record>& out, size_t recordBytes, const char* what,
                ReadRecord readRecord)
{
    out.clear();
    if (bytes.empty())
        return true;
    try
    {
        ProjectIO::ValueReader reader(bytes);
        int32_t count = 0;
        ProjectIO::ReadValue(reader, count);
        // Checked before the list is allocated, so a huge count cannot claim memory. Dividing
        // avoids an overflowing product: with 200 bytes left, 200 / 84 is 2, and a count of 3 is
        // refused. Bytes beyond the last record are ignored.
        if (count < 0 || static_cast<uint64_t>(count) > reader.Remaining() / recordBytes)
        {
            Print(PRINT_WARNING, "Received %s promise %d records in %zu bytes; none are taken.", what, count,
                  reader.Remaining());
            return false;
        }
        std::vector<Record> list(static_cast<size_t>(count));
        for (Record& record : list)
            readRecord(reader, record);
        out.swap(list);
        return true;
    }
    catch (const std::exception& error)
    {
        Print(PRINT_WARNING, "Received %s do not decode (%s); none are taken.", what, error.what());
        return false;
    }
}
} // namespace

namespace RoiShared
{
bool DecodeMaskStrokes(const std::string& bytes, std::vector<MaskStroke>& out)
{
    return DecodeList(bytes, out, k_strokeBytes, "mask strokes", [](ProjectIO::ValueReader& r, MaskStroke& s) {
        ProjectIO::ReadValue(r, s.position);
        ProjectIO::ReadValue(r, s.radius);
        ProjectIO::ReadValue(r, s.flags);
        ProjectIO::ReadValue(r, s.inverseRotation);
    });
}

bool DecodeMaskTexels(const std::string& bytes, std::vector<MaskTexel>& out)
{
    return DecodeList(bytes, out, k_texelBytes, "mask colours", [](ProjectIO::ValueReader& r, MaskTexel& t) {
        ProjectIO::ReadValue(r, t.id);
        ProjectIO::ReadValue(r, t.color);
    });
}

bool IsSharedBoxUsable(const glm::vec3& a, const glm::vec3& b)
{
    // Each component is tested, as a single NaN or infinity would spread into whatever is computed
    // from the box.
    for (int axis = 0; axis < 3; ++axis)
        if (!std::isfinite(a[axis]) || !std::isfinite(b[axis]))
            return false;
    return true;
}

MaskDisplay MaskDisplayOf(int32_t mode)
{
    MaskDisplay display;
    switch (mode)
    {
    case 0:
        display.unmasked = true;
        break;
    case 1:
        display = {true, true, true};
        break;
    case 2:
        display = {true, false, true};
        break;
    case 3:
        display.masked = true;
        break;
    // Mode 40 is 8 + 32 and shows masked voxels and colours; mode 4 has none of the three bits and
    // shows nothing.
    default:
        // Negative modes fall here too: their bits decide as for 4 and up.
        display.masked = (mode & 8) != 0;
        display.unmasked = (mode & 16) != 0;
        display.colors = (mode & 32) != 0;
        break;
    }
    return display;
}
} // namespace RoiShared
