#pragma once

// HDF5 through its C API, for the readers of HDF5-based formats (Imaris,
// TCF). Ids are HDF5's hid_t. Every object opened here is closed by the
// Object that holds it; HDF5's error reports go to the log, never to
// standard error.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"

namespace HDF5Support
{
using Id = int64_t;

// HDF5 keeps its automatic error reporting per thread: every entry point of
// a reader that may run on a thread of its own calls this first. Reports
// then reach the log at the warning level.
void RouteErrorsToLog();

// An open HDF5 object of any kind (file, group, data set, attribute, data
// space, data type), closed with its kind's call when the holder goes.
class Object
{
public:
    Object() = default;
    explicit Object(Id id) : m_id(id) {}
    ~Object() { Reset(); }
    Object(Object&& other) noexcept : m_id(other.m_id) { other.m_id = -1; }
    Object& operator=(Object&& other) noexcept;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Id Get() const { return m_id; }
    bool Valid() const { return m_id >= 0; }
    void Reset();
    // Hands the id to the caller, who closes it.
    Id Release()
    {
        const Id id = m_id;
        m_id = -1;
        return id;
    }

private:
    Id m_id = -1;
};

// The file read-only; invalid when it does not open.
Object OpenFileReadOnly(const std::string& path);
// Whether the file begins as an HDF5 file does (one that then does not open
// is cut short or damaged).
bool IsHDF5File(const std::string& path);
// Whether location has a link of that name (one path component), without an
// error report when it has not.
bool HasChild(Id location, const std::string& name);
// A group or data set directly below location; invalid when it is not there.
Object OpenGroup(Id location, const std::string& name);
Object OpenDataSet(Id location, const std::string& name);

enum class TextStatus
{
    Ok,
    Missing,
    TooLong,
    NotText,
};
// A text attribute, stored as one string or as an array of strings (an
// array of single characters, for instance): the characters of each element
// up to its first NUL, joined. Longer than maxLength: TooLong, text empty.
TextStatus ReadTextAttribute(Id object, const std::string& name, size_t maxLength, std::string& text);
bool HasAttribute(Id object, const std::string& name);
// A numeric attribute's first value, converted by HDF5.
bool ReadIntAttribute(Id object, const std::string& name, int32_t& value);
bool ReadFloatAttribute(Id object, const std::string& name, float& value);

// The extents of a data set, slowest axis first; empty when unknown.
std::vector<uint64_t> GetExtent(Id dataSet);
// The whole of a 2-D data set of rows of `columns` values, converted to
// doubles (or to signed 64-bit integers); false when it is not such a data
// set or the read fails.
bool ReadRows(Id dataSet, int columns, std::vector<double>& values);
bool ReadRows(Id dataSet, int columns, std::vector<int64_t>& values);

// One raster of the first one to four channel rasters (empty for none).
Raster CombineChannels(const std::vector<Raster>& channels);
} // namespace HDF5Support
