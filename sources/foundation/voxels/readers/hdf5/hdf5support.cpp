/*
 * Opens HDF5 files and their groups and data sets, and reads attributes and tables into plain C++
 * values. Existence and type are checked before an object is opened or read, so absent or
 * unsuitable items come back as invalid objects or failure results. Ids opened along the way sit
 * in Object holders, which close them on every return path. Error reporting is state of the HDF5
 * library: RouteErrorsToLog has to run on a thread before Silence is used there, because Silence
 * restores whatever handler it found.
 */
#include "foundation/voxels/readers/hdf5/hdf5support.h"

#include <hdf5.h>

#include <type_traits>

#include "logging/logging.h"

// The header declares Id without including hdf5.h, and ids pass between the two types unconverted;
// a build where they differ stops here.
static_assert(std::is_same<hid_t, HDF5Support::Id>::value, "hid_t is a signed 64-bit integer");

namespace HDF5Support
{
namespace
{
// Called by H5Ewalk2 once per record of the error stack. Records are joined as "function:
// description; function: description", and a null name or description is replaced. Returning 0
// lets the walk go on to the next record.
herr_t AppendReport(unsigned depth, const H5E_error2_t* error, void* data)
{
    std::string& text = *static_cast<std::string*>(data);
    if (depth > 0)
        text += "; ";
    text += error->func_name ? error->func_name : "?";
    text += ": ";
    text += error->desc ? error->desc : "";
    return 0;
}

herr_t LogReport(hid_t stack, void*)
{
    std::string text;
    // Downward starts at the API function that was called and ends at the innermost cause, so the
    // line reads from general to specific.
    H5Ewalk2(stack, H5E_WALK_DOWNWARD, AppendReport, &text);
    // The text goes in as an argument, not as the format, because a percent sign in it would
    // otherwise be read as a conversion.
    Print(PRINT_INFO, "HDF5: %s", text.c_str());
    return 0;
}

// HDF5's own reports pass unseen here: the caller says what failed.
class Silence
{
public:
    Silence()
    {
        // The current handler has to be fetched before it is replaced, or the destructor would
        // have nothing to put back.
        H5Eget_auto2(H5E_DEFAULT, &m_function, &m_data);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    ~Silence() { H5Eset_auto2(H5E_DEFAULT, m_function, m_data); }
    Silence(const Silence&) = delete;
    Silence& operator=(const Silence&) = delete;

private:
    H5E_auto2_t m_function = nullptr;
    void* m_data = nullptr;
};

// A one-value numeric attribute, converted by HDF5 to memoryType.
bool ReadNumberAttribute(Id object, const std::string& name, hid_t memoryType, void* value)
{
    // Asking first keeps a missing attribute from producing an error report when it is opened.
    if (!HasAttribute(object, name))
        return false;
    Object attribute(H5Aopen(object, name.c_str(), H5P_DEFAULT));
    Object space(attribute.Valid() ? H5Aget_space(attribute.Get()) : -1);
    Object type(attribute.Valid() ? H5Aget_type(attribute.Get()) : -1);
    // H5Aread writes every element of the attribute, and value has room for one. An array of one
    // element passes; an array of three is refused.
    if (!space.Valid() || !type.Valid() || H5Sget_simple_extent_npoints(space.Get()) != 1)
        return false;
    const H5T_class_t kind = H5Tget_class(type.Get());
    if (kind != H5T_INTEGER && kind != H5T_FLOAT)
        return false;
    return H5Aread(attribute.Get(), memoryType, value) >= 0;
}

template <typename T>
bool ReadRowsAs(Id dataSet, int columns, hid_t memoryType, std::vector<T>& values)
{
    values.clear();
    const std::vector<uint64_t> extent = GetExtent(dataSet);
    // The width must match exactly, because callers index the flat result as row * columns +
    // column.
    if (extent.size() != 2 || extent[1] != static_cast<uint64_t>(columns))
        return false;
    // A table without rows is a success with empty values, not a failure.
    if (extent[0] == 0)
        return true;
    // Rows come from the file: a count that cannot be held is refused, not
    // allocated.
    if (extent[0] > (uint64_t(1) << 32) / static_cast<uint64_t>(columns))
        return false;
    values.resize(extent[0] * static_cast<uint64_t>(columns));
    // H5S_ALL for both spaces reads the whole data set into one contiguous row-by-row buffer.
    if (H5Dread(dataSet, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
    {
        values.clear();
        return false;
    }
    return true;
}
} // namespace

void RouteErrorsToLog()
{
    // The flag is per thread, like the setting it guards. Later calls return at once, so they do
    // not undo a Silence that is active.
    thread_local bool routed = false;
    if (routed)
        return;
    H5Eset_auto2(H5E_DEFAULT, LogReport, nullptr);
    routed = true;
}

Object& Object::operator=(Object&& other) noexcept
{
    if (this != &other)
    {
        // The held id is closed before the new one is taken over. Without the self check above, a
        // self-move would close the id and lose it; clearing other's id afterwards prevents a
        // second close.
        Reset();
        m_id = other.m_id;
        other.m_id = -1;
    }
    return *this;
}

void Object::Reset()
{
    if (m_id < 0)
        return;
    // One integer type covers all kinds of ids, so HDF5 is asked which kind this is. An id it no
    // longer recognises falls to the default and gets no close call.
    switch (H5Iget_type(m_id))
    {
        case H5I_FILE: H5Fclose(m_id); break;
        case H5I_GROUP: H5Gclose(m_id); break;
        case H5I_DATASET: H5Dclose(m_id); break;
        case H5I_ATTR: H5Aclose(m_id); break;
        case H5I_DATASPACE: H5Sclose(m_id); break;
        case H5I_DATATYPE: H5Tclose(m_id); break;
        case H5I_GENPROP_LST: H5Pclose(m_id); break;
        default: break;
    }
    // Marks the holder empty, so a later Reset or the destructor does nothing.
    m_id = -1;
}

Object OpenFileReadOnly(const std::string& path)
{
    RouteErrorsToLog();
    // Whether it is an HDF5 file at all is asked first: the open's reports
    // for a file of another kind say nothing the caller does not.
    {
        Silence quiet;
        // Zero means another kind of file and a negative value means the check failed, for example
        // on a missing path; both give an invalid object.
        if (H5Fis_hdf5(path.c_str()) <= 0)
            return Object();
    }
    // Outside the block above, so the log handler is back and a damaged HDF5 file leaves its
    // reason in the log.
    return Object(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
}

bool IsHDF5File(const std::string& path)
{
    RouteErrorsToLog();
    Silence quiet;
    return H5Fis_hdf5(path.c_str()) > 0;
}

bool HasChild(Id location, const std::string& name)
{
    // A name with a slash would be followed as a path, and H5Lexists fails with an error when an
    // intermediate link is missing.
    if (location < 0 || name.empty() || name.find('/') != std::string::npos)
        return false;
    return H5Lexists(location, name.c_str(), H5P_DEFAULT) > 0;
}

Object OpenGroup(Id location, const std::string& name)
{
    if (!HasChild(location, name))
        return Object();
    H5O_info_t info;
    // A link may lead to another kind of object or to nothing. Checking the target's type first
    // means H5Gopen2 is called for groups only.
    if (H5Oget_info_by_name2(location, name.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0 ||
        info.type != H5O_TYPE_GROUP)
        return Object();
    return Object(H5Gopen2(location, name.c_str(), H5P_DEFAULT));
}

Object OpenDataSet(Id location, const std::string& name)
{
    if (!HasChild(location, name))
        return Object();
    H5O_info_t info;
    if (H5Oget_info_by_name2(location, name.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0 ||
        info.type != H5O_TYPE_DATASET)
        return Object();
    return Object(H5Dopen2(location, name.c_str(), H5P_DEFAULT));
}

bool HasAttribute(Id object, const std::string& name)
{
    // H5Aexists is negative on error, which counts as absent.
    return object >= 0 && H5Aexists(object, name.c_str()) > 0;
}

TextStatus ReadTextAttribute(Id object, const std::string& name, size_t maxLength, std::string& text)
{
    text.clear();
    if (!HasAttribute(object, name))
        return TextStatus::Missing;
    Object attribute(H5Aopen(object, name.c_str(), H5P_DEFAULT));
    Object type(attribute.Valid() ? H5Aget_type(attribute.Get()) : -1);
    Object space(attribute.Valid() ? H5Aget_space(attribute.Get()) : -1);
    if (!type.Valid() || !space.Valid() || H5Tget_class(type.Get()) != H5T_STRING)
        return TextStatus::NotText;
    const hssize_t count = H5Sget_simple_extent_npoints(space.Get());
    if (count < 0)
        return TextStatus::NotText;
    if (H5Tis_variable_str(type.Get()) > 0)
    {
        // HDF5 allocates each string during the read and stores its pointer here; the caller has
        // to free them.
        std::vector<char*> strings(static_cast<size_t>(count), nullptr);
        Object memory(H5Tcopy(H5T_C_S1));
        if (count == 0 || !memory.Valid() || H5Tset_size(memory.Get(), H5T_VARIABLE) < 0 ||
            H5Aread(attribute.Get(), memory.Get(), strings.data()) < 0)
            return TextStatus::NotText;
        bool tooLong = false;
        // The loop keeps going after the limit is passed so that the remaining strings are still
        // freed. With maxLength 5 and "abc", "def", "gh", the text reaches 6 at the second string;
        // the third is freed without being appended.
        for (char* s : strings)
        {
            if (s && !tooLong)
            {
                text += s;
                tooLong = text.size() > maxLength;
            }
            H5free_memory(s);
        }
        if (tooLong)
        {
            text.clear();
            return TextStatus::TooLong;
        }
        return TextStatus::Ok;
    }
    const size_t elementSize = H5Tget_size(type.Get());
    if (elementSize == 0)
        return TextStatus::NotText;
    // Bounds the allocation before anything is read, leaving room for padding. With maxLength 100,
    // up to 100 elements and 6464 bytes are accepted; 10 elements of 1000 bytes are TooLong even
    // if their text is short.
    if (static_cast<uint64_t>(count) > maxLength || static_cast<uint64_t>(count) * elementSize > 64 * maxLength + 64)
        return TextStatus::TooLong;
    std::vector<char> bytes(static_cast<size_t>(count) * elementSize);
    // An attribute with no elements skips the read and ends as Ok with empty text, whereas the
    // variable-length branch answers NotText.
    if (!bytes.empty() && H5Aread(attribute.Get(), type.Get(), bytes.data()) < 0)
        return TextStatus::NotText;
    for (size_t e = 0; e < static_cast<size_t>(count); ++e)
    {
        const char* element = bytes.data() + e * elementSize;
        size_t length = 0;
        // An element that fills its width has no NUL, so the width also ends the scan: 4-byte
        // elements "ab" and "cdef" give "abcdef".
        while (length < elementSize && element[length] != '\0')
            ++length;
        text.append(element, length);
    }
    if (text.size() > maxLength)
    {
        text.clear();
        return TextStatus::TooLong;
    }
    return TextStatus::Ok;
}

bool ReadIntAttribute(Id object, const std::string& name, int32_t& value)
{
    // The memory type must match the width of value; floating-point attributes are accepted as
    // well and converted.
    return ReadNumberAttribute(object, name, H5T_NATIVE_INT32, &value);
}

bool ReadFloatAttribute(Id object, const std::string& name, float& value)
{
    return ReadNumberAttribute(object, name, H5T_NATIVE_FLOAT, &value);
}

std::vector<uint64_t> GetExtent(Id dataSet)
{
    Object space(H5Dget_space(dataSet));
    if (!space.Valid())
        return {};
    const int rank = H5Sget_simple_extent_ndims(space.Get());
    // A scalar data set has rank 0 and gives an empty result, the same as a failure; 32 is the
    // highest rank HDF5 allows.
    if (rank <= 0 || rank > 32)
        return {};
    std::vector<hsize_t> dims(static_cast<size_t>(rank));
    if (H5Sget_simple_extent_dims(space.Get(), dims.data(), nullptr) < 0)
        return {};
    return std::vector<uint64_t>(dims.begin(), dims.end());
}

Raster CombineChannels(const std::vector<Raster>& channels)
{
    switch (channels.size())
    {
        case 0: return Raster();
        case 1: return channels[0];
        case 2: return Raster::Combine(channels[0], channels[1]);
        case 3: return Raster::Combine(channels[0], channels[1], channels[2]);
        // Reached with four or more rasters, so indices 0 to 3 exist; further ones are ignored.
        default: return Raster::Combine(channels[0], channels[1], channels[2], channels[3]);
    }
}

bool ReadRows(Id dataSet, int columns, std::vector<double>& values)
{
    // The memory type has to match the vector's element type, because H5Dread writes straight into
    // its storage.
    return ReadRowsAs(dataSet, columns, H5T_NATIVE_DOUBLE, values);
}

bool ReadRows(Id dataSet, int columns, std::vector<int64_t>& values)
{
    // Reading as integers keeps values above 2^53 exact, which doubles cannot.
    return ReadRowsAs(dataSet, columns, H5T_NATIVE_INT64, values);
}
} // namespace HDF5Support
