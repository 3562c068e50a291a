#include "foundation/voxels/readers/zarr/zarrreader.h"

#include "foundation/voxels/readers/headertext.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include <json/json.h>

#include "foundation/voxels/zarr/remotestores.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "qxframework/qxassert.h"
#include "taskmanager/taskmanager.h"

namespace fs = boost::filesystem;
using Zarr::ArrayInfo;
using Zarr::Detail::Member;

namespace
{
// Entry i of an array; null for anything else (jsoncpp throws on indexing
// a value that is no array).
const Json::Value& Element(const Json::Value& array, int i)
{
    static const Json::Value s_null;
    if (!array.isArray() || i < 0 || static_cast<Json::ArrayIndex>(i) >= array.size())
        return s_null;
    return array[static_cast<Json::ArrayIndex>(i)];
}

std::string Text(const Json::Value& value)
{
    return value.isString() ? value.asString() : std::string();
}

bool Has(const Json::Value& object, const char* name)
{
    return object.isObject() && object.isMember(name);
}

// A non-negative integer that fits 32 bits.
bool Extent(const Json::Value& value, int64_t& result)
{
    if (!value.isIntegral() || (value.isInt64() && value.asInt64() < 0) || value.asLargestUInt() > INT32_MAX)
        return false;
    result = static_cast<int64_t>(value.asLargestUInt());
    return true;
}

float Float(const Json::Value& value)
{
    return value.isNumeric() ? value.asFloat() : 0.0f;
}

// A float as text: a number, "NaN", "Infinity", "-Infinity".
bool ParseFloat(const std::string& text, float& value)
{
    if (text == "NaN")
        return value = std::nanf(""), true;
    if (text == "Infinity")
        return value = INFINITY, true;
    if (text == "-Infinity")
        return value = -INFINITY, true;
    errno = 0;
    char* end = nullptr;
    const float parsed = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0')
        return false;
    value = parsed;
    return true;
}

uint64_t FloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The key helper's judgement on a relative path below the store's root.
bool SafeKey(const fs::path& key)
{
    fs::path ignored;
    return Zarr::KeyToPath(fs::path("/store"), key, ignored);
}

int BytesPerSample(ProjectIO::DataType type)
{
    switch (type)
    {
        case ProjectIO::UINT8: return 1;
        case ProjectIO::UINT16: return 2;
        case ProjectIO::HALF_FLOAT: return 2;
        case ProjectIO::UINT32: return 4;
        case ProjectIO::FLOAT: return 4;
    }
    return 0;
}

// Counts a block's chunk tasks down; a task destroyed unrun (its pool
// stopping) counts as done, so the reader never waits for it forever.
struct Latch
{
    std::mutex mutex;
    std::condition_variable done;
    size_t remaining = 0;

    void CountDown()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (--remaining == 0)
            done.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return remaining == 0; });
    }
};

struct CountOnExit
{
    explicit CountOnExit(std::shared_ptr<Latch> latch) : latch(std::move(latch)) {}
    ~CountOnExit() { latch->CountDown(); }
    std::shared_ptr<Latch> latch;
};
} // namespace

ZarrReader::ZarrReader() = default;

ZarrReader::~ZarrReader()
{
    // The workers read through the store and the levels.
    m_pool.reset();
}

bool ZarrReader::Refuse(const std::string& message, bool notify)
{
    m_openError = message;
    if (notify)
        NotificationMessage("%s", message.c_str());
    return false;
}

bool ZarrReader::OpenFile(const std::string& path, const std::string& cacheFolder)
{
    Zarr::StorePtr store;
    if (!Zarr::OpenStore(fs::path(path), fs::path(cacheFolder), store))
    {
        m_store = store;
        return Refuse("Unable to open zarr store at path: " + path);
    }
    return OpenStore(store);
}

bool ZarrReader::OpenFileDeprecated(const std::string& file)
{
    m_downscalingCheck = false;
    return OpenFile(fs::path(file).parent_path().string(), std::string());
}

bool ZarrReader::DoesFileExist(const std::string& path, const std::string& cacheFolder)
{
    Zarr::StorePtr store;
    const bool opened = Zarr::OpenStore(fs::path(path), fs::path(cacheFolder), store);
    if (store)
        m_store = store;
    return opened;
}

bool ZarrReader::OpenStore(Zarr::StorePtr store)
{
    m_openError.clear();
    m_store = std::move(store);
    if (!m_store)
        return Refuse("Unable to open zarr store: there is no store.");
    m_pool.reset();
    m_pool = std::make_unique<TaskManager>();
    // Remote chunks wait mostly on the network.
    if (m_store->GetStoreType() != Zarr::Local)
        m_pool->SetThreadCount(std::max(1u, std::thread::hardware_concurrency()) * 4);
    try
    {
        return OpenImage();
    }
    catch (const std::exception& error)
    {
        // jsoncpp's conversions throw on values of another kind; the
        // library's words go to the log only.
        Print(PRINT_INFO, "OME-Zarr metadata: %s", error.what());
        return Refuse("The OME-Zarr metadata holds a value of a kind it cannot have (text where a number belongs, or "
                      "the reverse).");
    }
}

bool ZarrReader::ReadJson(const fs::path& key, Json::Value& value, bool* unreadable)
{
    QX::FileHandle handle = m_store->Read(key);
    std::string text;
    if (!handle.Valid() || !handle.ReadAll(text))
    {
        if (unreadable)
            *unreadable = true;
        return Refuse(key.string() + " cannot be read from the store.", false);
    }
    std::string errors;
    if (!ParseJson(text, value, &errors, JsonComments::Kept, 256))
    {
        // jsoncpp's report spans lines: "* Line 1, Column 27\n  Missing ...".
        std::string reason;
        for (char c : errors)
            if (c == '\n' || c == '\r' || c == '\t')
                reason += reason.empty() || reason.back() == ' ' ? "" : " ";
            else if (!(c == ' ' && (reason.empty() || reason.back() == ' ')) && c != '*')
                reason += c;
        while (!reason.empty() && reason.back() == ' ')
            reason.pop_back();
        return Refuse(key.string() + " is not valid JSON: " + reason);
    }
    return true;
}

bool ZarrReader::OpenImage()
{
    fs::path groupFile;
    if (m_store->Exists("zarr.json"))
    {
        m_zarrVersion = 3;
        groupFile = "zarr.json";
    }
    else if (m_store->Exists(".zattrs"))
    {
        m_zarrVersion = 2;
        groupFile = ".zattrs";
    }
    else
        return Refuse("The store holds neither zarr.json nor .zattrs at its root.", false);

    Json::Value root;
    if (!ReadJson(groupFile, root))
        return false;
    Json::Value metadata = root;
    if (m_zarrVersion == 3)
    {
        if (!Has(Member(root, "attributes"), "ome") || Text(Member(root, "node_type")) != "group")
            return Refuse("Please open the group level zarr.json which contains the ome metadata.");
        metadata = Member(Member(root, "attributes"), "ome");
    }

    if (Has(metadata, "bioformats2raw.layout"))
    {
        if (!FindSeriesPath(metadata, m_seriesPath))
            return false;
        if (m_seriesPath.empty())
            return Refuse("The bioformats2raw store names no image series to open.", false);
        if (!SafeKey(m_seriesPath))
            return Refuse("The series path \"" + m_seriesPath.string() + "\" is not a folder inside the store.");
        if (!ReadJson(m_seriesPath / groupFile, root))
            return false;
        metadata = m_zarrVersion == 3 ? Member(Member(root, "attributes"), "ome") : root;
    }

    if (!ParseMultiscales(metadata))
        return false;

    for (ArrayInfo& level : m_levels)
    {
        Json::Value array;
        bool unreadable = false;
        if (!ReadJson(level.path / (m_zarrVersion == 3 ? "zarr.json" : ".zarray"), array, &unreadable))
        {
            if (!unreadable)
                return false;
            return Refuse(m_zarrVersion == 3 ? "Array level zarr.json containing essential array metadata is missing."
                                             : ".zarray file containing essential array metadata is missing.");
        }
        if (!(m_zarrVersion == 3 ? ParseArrayMetadataV3(array, level) : ParseArrayMetadataV2(array, level)))
            return false;
    }

    m_treeK = 4;
    if (m_downscalingCheck && m_levels.size() >= 2)
    {
        const ArrayInfo& a = m_levels[0];
        const ArrayInfo& b = m_levels[1];
        auto ratio = [](uint32_t fine, uint32_t coarse) {
            return coarse == 0 ? 0 : static_cast<int>(std::round(static_cast<float>(fine) / static_cast<float>(coarse)));
        };
        const int rx = ratio(a.sizeX, b.sizeX);
        const int ry = ratio(a.sizeY, b.sizeY);
        const int rz = ratio(a.sizeZ, b.sizeZ);
        if (rx != 2 || ry != rx)
            return Refuse("Downscaling in the X and Y dimensions is required.");
        if (m_layout.zPresent && rz == rx)
            m_treeK = 8;
    }
    else if (m_levels.empty())
        return Refuse("Unable to locate multiscale arrays. Aborting");

    m_arrayChannelCount = m_levels[0].channelCount;
    std::vector<int> included;
    for (int c = 0; c < std::min(m_levels[0].channelCount, 4); ++c)
        included.push_back(c);
    {
        std::lock_guard<std::mutex> lock(m_channelMutex);
        m_includedChannels = included;
    }
    return true;
}

bool ZarrReader::FindSeriesPath(const Json::Value& metadata, fs::path& series)
{
    std::string fallback = "0";
    if (Has(metadata, "plate"))
    {
        NotificationMessage("OME-Zarr plate configuration is not currently supported.");
        fallback.clear();
    }
    series = fallback;
    const fs::path omeFile = fs::path("OME") / (m_zarrVersion == 3 ? "zarr.json" : ".zattrs");
    if (!m_store->Exists(omeFile))
        return true;
    Json::Value ome;
    if (!ReadJson(omeFile, ome))
        return false;
    if (m_zarrVersion == 3 && Has(Member(ome, "attributes"), "ome"))
        ome = Member(Member(ome, "attributes"), "ome");
    const Json::Value& list = Member(ome, "series");
    if (list.isArray() && list.size() <= 1)
        series = Text(Element(list, 0));
    return true;
}

bool ZarrReader::ParseMultiscales(const Json::Value& metadata)
{
    if (Has(metadata, "plate") || Has(metadata, "well"))
        return Refuse("Plates and wells are not currently supported in Orvane");
    if (!Has(metadata, "multiscales"))
        return Refuse("Multiscales field is required for all OME-Zarr images");
    const Json::Value& multiscale = Element(Member(metadata, "multiscales"), 0);
    if (Has(multiscale, "version"))
    {
        const std::string version = Text(Member(multiscale, "version"));
        const size_t n = std::min<size_t>(version.size(), 3);
        const int order = std::strncmp(version.c_str(), "0.4", n);
        if (order < 0 || (order == 0 && version.size() < 3))
            return ParseMultiscalesLegacy(metadata);
    }
    if (!Has(multiscale, "axes"))
        return Refuse("OME-Zarr versions >0.3 must have an axes field.");
    const Json::Value& axes = Member(multiscale, "axes");
    const int count = axes.isArray() ? static_cast<int>(axes.size()) : 0;
    if (count < 2)
        return Refuse("OME-Zarr images need at least the axes y and x.");
    m_layout.axisCount = count;

    const Json::Value& last = Element(axes, count - 1);
    m_angstrom = false;
    const std::string unit = Text(Member(last, "unit"));
    if (unit == "angstrom")
        m_voxelUnit = "nm", m_angstrom = true;
    else if (unit == "nanometer")
        m_voxelUnit = "nm";
    else if (unit == "micrometer")
        m_voxelUnit = "\xB5m"; // Latin-1, as every reader gives it
    else if (unit == "millimeter")
        m_voxelUnit = "mm";
    else if (unit == "centimeter")
        m_voxelUnit = "cm";
    else if (unit == "meter")
        m_voxelUnit = "m";

    m_layout.xAxis = count - 1;
    m_layout.yAxis = count - 2;
    m_layout.explicitAxes = last.isObject() && Text(Member(last, "type")) == "space";
    m_layout.zPresent = count > 2;
    m_layout.zAxis = count - 3;
    if (m_layout.explicitAxes)
    {
        m_layout.zPresent = m_layout.channelPresent = m_layout.timePresent = false;
        for (int i = 3; i <= count; ++i)
        {
            const std::string type = Text(Member(Element(axes, count - i), "type"));
            if (!m_layout.zPresent && (m_layout.zPresent = type == "space"))
                m_layout.zAxis = count - i;
            if (!m_layout.channelPresent && (m_layout.channelPresent = type == "channel"))
                m_layout.channelAxis = count - i;
            if (!m_layout.timePresent && (m_layout.timePresent = type == "time"))
                m_layout.timeAxis = count - i;
        }
    }

    m_voxelSize = glm::vec3(1.0f);
    auto applyScales = [this](const Json::Value& transformations, bool multiply) {
        if (!transformations.isArray())
            return;
        for (const Json::Value& t : transformations)
        {
            if (Text(Member(t, "type")) != "scale")
                continue;
            const Json::Value& scale = Member(t, "scale");
            glm::vec3 s(Float(Element(scale, m_layout.xAxis)), Float(Element(scale, m_layout.yAxis)),
                        m_layout.zPresent ? Float(Element(scale, m_layout.zAxis)) : 1.0f);
            if (multiply)
                m_voxelSize *= s;
            else
                m_voxelSize = glm::vec3(s.x, s.y, m_layout.zPresent ? s.z : m_voxelSize.z);
        }
    };
    applyScales(Member(multiscale, "coordinateTransformations"), false);
    applyScales(Member(Element(Member(multiscale, "datasets"), 0), "coordinateTransformations"), true);

    if (!AddLevels(multiscale))
        return false;
    if (m_angstrom)
        m_voxelSize *= 0.1f;
    ReadChannelNames(metadata);
    return true;
}

bool ZarrReader::ParseMultiscalesLegacy(const Json::Value& metadata)
{
    const Json::Value& multiscale = Element(Member(metadata, "multiscales"), 0);
    m_layout.explicitAxes = true;
    if (Has(multiscale, "axes"))
    {
        const Json::Value& axes = Member(multiscale, "axes");
        const int count = axes.isArray() ? static_cast<int>(axes.size()) : 0;
        if (count < 2)
            return Refuse("OME-Zarr images need at least the axes y and x.");
        m_layout.axisCount = count;
        m_layout.xAxis = count - 1;
        m_layout.yAxis = count - 2;
        m_layout.zPresent = m_layout.channelPresent = m_layout.timePresent = false;
        for (int i = 3; i <= count; ++i)
        {
            const std::string name = Text(Element(axes, count - i));
            if (!m_layout.zPresent && (m_layout.zPresent = name == "z"))
                m_layout.zAxis = count - i;
            if (!m_layout.channelPresent && (m_layout.channelPresent = name == "c"))
                m_layout.channelAxis = count - i;
            if (!m_layout.timePresent && (m_layout.timePresent = name == "t"))
                m_layout.timeAxis = count - i;
        }
    }
    else
    {
        m_layout.axisCount = 5;
        m_layout.timePresent = m_layout.channelPresent = m_layout.zPresent = true;
        m_layout.timeAxis = 0;
        m_layout.channelAxis = 1;
        m_layout.zAxis = 2;
        m_layout.yAxis = 3;
        m_layout.xAxis = 4;
    }
    m_voxelSize = glm::vec3(1.0f);
    if (!AddLevels(multiscale))
        return false;
    ReadChannelNames(metadata);
    return true;
}

bool ZarrReader::AddLevels(const Json::Value& multiscale)
{
    const Json::Value& datasets = Member(multiscale, "datasets");
    if (!datasets.isArray())
        return true;
    for (const Json::Value& dataset : datasets)
    {
        const fs::path path = m_seriesPath / Text(Member(dataset, "path"));
        if (!SafeKey(path))
            return Refuse("The dataset path \"" + path.string() + "\" is not a folder inside the store.");
        m_levels.emplace_back(path);
    }
    return true;
}

void ZarrReader::ReadChannelNames(const Json::Value& metadata)
{
    const Json::Value& channels = Member(Member(metadata, "omero"), "channels");
    if (!channels.isArray())
        return;
    for (const Json::Value& channel : channels)
        m_channelNames.push_back(Text(Member(channel, "label")));
}

// --- Array metadata -------------------------------------------------------------------

bool ZarrReader::ApplyShape(const Json::Value& shape, ArrayInfo& level)
{
    if (!shape.isArray() || static_cast<int>(shape.size()) != m_layout.axisCount)
        return Refuse("OME-Zarr axes are different from Zarr shape.");
    std::vector<int64_t> extents;
    for (const Json::Value& value : shape)
    {
        int64_t extent = 0;
        if (!Extent(value, extent))
            return Refuse("The Zarr shape of " + level.path.string() + " holds an extent that is no size.");
        extents.push_back(extent);
    }
    const Zarr::AxisLayout& l = m_layout;
    level.sizeX = static_cast<uint32_t>(extents[l.xAxis]);
    level.sizeY = static_cast<uint32_t>(extents[l.yAxis]);
    level.sizeZ = l.zPresent ? static_cast<uint32_t>(extents[l.zAxis]) : 1;
    if (l.explicitAxes)
    {
        if (l.channelPresent)
            level.channelCount = static_cast<int32_t>(extents[l.channelAxis]);
        if (l.timePresent)
            level.frameCount = static_cast<uint32_t>(extents[l.timeAxis]);
    }
    else
    {
        level.frameCount = 1;
        level.channelCount = 1;
        m_layout.timePresent = m_layout.channelPresent = false;
        if (extents.size() == 5)
        {
            m_layout.timePresent = true;
            m_layout.timeAxis = 0;
            level.frameCount = static_cast<uint32_t>(extents[0]);
            m_layout.channelPresent = true;
            m_layout.channelAxis = 1;
            level.channelCount = static_cast<int32_t>(extents[1]);
        }
        else if (extents.size() == 4)
        {
            m_layout.channelPresent = true;
            m_layout.channelAxis = 0;
            level.channelCount = static_cast<int32_t>(extents[0]);
        }
    }
    return true;
}

void ZarrReader::ApplyChunks(const Json::Value& chunks, ArrayInfo& level) const
{
    auto at = [&chunks](int axis) { return Element(chunks, axis).isInt() ? Element(chunks, axis).asInt() : 0; };
    level.chunkX = at(m_layout.xAxis);
    level.chunkY = at(m_layout.yAxis);
    level.chunkZ = m_layout.zPresent ? at(m_layout.zAxis) : 1;
    if (m_layout.channelPresent)
        level.chunkC = at(m_layout.channelAxis);
    if (m_layout.timePresent)
        level.chunkT = at(m_layout.timeAxis);
}

namespace
{
// Every extent of a chunk positive, and its bytes countable in 64 bits.
bool ChunksUsable(const ArrayInfo& level, const Json::Value& chunks, int axisCount)
{
    if (!chunks.isArray() || static_cast<int>(chunks.size()) != axisCount)
        return false;
    uint64_t bytes = 4;
    for (int extent : {level.chunkX, level.chunkY, level.chunkZ, level.chunkC, level.chunkT})
        if (extent <= 0 || __builtin_mul_overflow(bytes, static_cast<uint64_t>(extent), &bytes))
            return false;
    return true;
}
} // namespace

bool ZarrReader::ReadFloatFill(const Json::Value& fill, ArrayInfo& level)
{
    float value = 0.0f;
    if (fill.isNumeric())
        value = fill.asFloat();
    else if (fill.isString() && !ParseFloat(fill.asString(), value))
        return Refuse("The fill value \"" + fill.asString() + "\" of " + level.path.string() +
                      " is no floating point number.");
    level.fillValue = FloatBits(value);
    return true;
}

bool ZarrReader::ParseArrayMetadataV2(const Json::Value& array, ArrayInfo& level)
{
    const std::string dtype = Text(Member(array, "dtype"));
    if (dtype.size() < 3)
        return Refuse("Invalid data type: " + dtype +
                      ". Ensure that the data type follows the Numpy array protocol type string (typestr) format.");
    errno = 0;
    char* end = nullptr;
    const long long size = std::strtoll(dtype.c_str() + 2, &end, 10);
    if (end == dtype.c_str() + 2 || errno == ERANGE || size < INT32_MIN || size > INT32_MAX)
        return Refuse("Invalid data type: " + dtype +
                      ". Ensure that the data type follows the Numpy array protocol type string (typestr) format.");
    level.fillValue = 0;
    level.bigEndian = dtype[0] == '>';
    level.isSigned = false;
    const Json::Value& fill = Member(array, "fill_value");
    switch (dtype[1])
    {
        case 'f':
        {
            if (!ReadFloatFill(fill, level))
                return false;
            if (size != 4)
                return Refuse("This file uses an unsupported data type: " + dtype + ". Try converting it to <f4.");
            level.dataType = ProjectIO::FLOAT;
            break;
        }
        case 'i':
            level.isSigned = true;
            [[fallthrough]];
        case 'b':
        case 'u':
        {
            int64_t value = 0;
            int32_t text = 0;
            if (fill.isIntegral() && fill.isInt64())
                value = fill.asInt64();
            else if (fill.isString() && HeaderText::ParseInt32(fill.asString(), text))
                value = text;
            else if (fill.isString())
                return Refuse("The fill value \"" + fill.asString() + "\" of " + level.path.string() +
                              " is no integer.");
            level.fillValue = static_cast<uint64_t>(value);
            if (size == 1)
                level.dataType = ProjectIO::UINT8;
            else if (size == 2)
                level.dataType = ProjectIO::UINT16;
            else if (size == 4)
                level.dataType = ProjectIO::UINT32;
            else
                return Refuse("This file uses an unsupported data type: " + dtype + ". Try converting it to <u2.");
            break;
        }
        default:
            return Refuse("This file uses an unsupported data type: " + dtype +
                          ". Orvane only supports integer and floating point data types.");
    }
    if (!ApplyShape(Member(array, "shape"), level))
        return false;
    const Json::Value& chunks = Member(array, "chunks");
    ApplyChunks(chunks, level);
    if (!ChunksUsable(level, chunks, m_layout.axisCount))
        return Refuse("The chunk shape of " + level.path.string() + " does not fit its array.");
    level.compressor.reset();
    Zarr::ChunkShape shape{level.chunkX, level.chunkY, level.chunkZ, level.chunkC, level.chunkT};
    if (!Zarr::MakeCompressor(Member(array, "compressor"), level.compressor, Zarr::ChunkBytes(shape, level.dataType)))
        return Refuse("The compressor of " + level.path.string() + " is not supported.", false);
    level.separator = ".";
    const Json::Value& separator = Member(array, "dimension_separator");
    if (!separator.isNull())
        level.separator = Text(separator);
    if (level.separator != "." && level.separator != "/")
        return Refuse("The dimension separator \"" + level.separator + "\" of " + level.path.string() +
                      " is neither \".\" nor \"/\".");
    return true;
}

bool ZarrReader::ParseArrayMetadataV3(const Json::Value& array, ArrayInfo& level)
{
    const Json::Value& format = Member(array, "zarr_format");
    if (Text(Member(array, "node_type")) != "array" || !format.isIntegral() || !format.isInt64() ||
        format.asInt64() < 3)
        return Refuse(level.path.string() + "/zarr.json is not the metadata of a Zarr array of format 3.", false);
    if (!ApplyShape(Member(array, "shape"), level))
        return false;

    const std::string type = Text(Member(array, "data_type"));
    const Json::Value& fill = Member(array, "fill_value");
    if (type == "uint8" || type == "int8" || type == "bool")
        level.dataType = ProjectIO::UINT8;
    else if (type == "uint16" || type == "int16")
        level.dataType = ProjectIO::UINT16;
    else if (type == "uint32" || type == "int32")
        level.dataType = ProjectIO::UINT32;
    else if (type == "float32")
        level.dataType = ProjectIO::FLOAT;
    else
        return Refuse("This file uses an unsupported data type: " + type +
                      ". Orvane only supports integer and floating point data types.");
    level.isSigned = type == "int8" || type == "int16" || type == "int32";
    if (level.dataType == ProjectIO::FLOAT)
    {
        if (!ReadFloatFill(fill, level))
            return false;
    }
    else
    {
        int64_t value = 0;
        int32_t text = 0;
        if (fill.isInt())
            value = fill.asInt();
        else if (fill.isString() && HeaderText::ParseInt32(fill.asString(), text))
            value = text;
        else if (fill.isString())
            return Refuse("The fill value \"" + fill.asString() + "\" of " + level.path.string() + " is no integer.");
        level.fillValue = static_cast<uint64_t>(value);
    }

    const Json::Value& grid = Member(array, "chunk_grid");
    const std::string gridName = Text(Member(grid, "name"));
    if (gridName != "regular")
        return Refuse("Unsupported chunk grid type: " + gridName);
    const Json::Value& chunks = Member(Member(grid, "configuration"), "chunk_shape");
    ApplyChunks(chunks, level);
    if (!ChunksUsable(level, chunks, m_layout.axisCount))
        return Refuse("The chunk shape of " + level.path.string() + " does not fit its array.");

    Zarr::ChunkShape shape{level.chunkX, level.chunkY, level.chunkZ, level.chunkC, level.chunkT};
    level.codecChain = Zarr::CodecChain();
    if (!Zarr::BuildCodecChain(Member(array, "codecs"), level.codecChain, level.dataType, shape, level.fillValue,
                               m_layout))
        return Refuse("The codecs of " + level.path.string() + " are not supported.", false);

    const Json::Value& encoding = Member(array, "chunk_key_encoding");
    const std::string encodingName = Text(Member(encoding, "name"));
    const Json::Value& configured = Member(Member(encoding, "configuration"), "separator");
    level.chunkKeyPrefix.clear();
    if (encodingName == "default")
    {
        level.separator = configured.isNull() ? "/" : Text(configured);
        level.chunkKeyPrefix = "c" + level.separator;
    }
    else if (encodingName == "v2")
        level.separator = configured.isNull() ? "." : Text(configured);
    else
        level.separator = "/";
    if (level.separator != "." && level.separator != "/")
        return Refuse("The chunk key separator \"" + level.separator + "\" of " + level.path.string() +
                      " is neither \".\" nor \"/\".");
    return true;
}

// --- Description ------------------------------------------------------------------------

glm::ivec3 ZarrReader::GetSize() const
{
    if (m_levels.empty())
        return glm::ivec3(0);
    const ArrayInfo& l = m_levels[0];
    return glm::ivec3(static_cast<int>(l.sizeX), static_cast<int>(l.sizeY), static_cast<int>(l.sizeZ));
}

int ZarrReader::GetFrameCount() const
{
    return m_levels.empty() ? 0 : static_cast<int>(m_levels[0].frameCount);
}

ProjectIO::DataType ZarrReader::GetDataType() const
{
    return m_levels.empty() ? ProjectIO::UINT8 : m_levels[0].dataType;
}

ProjectIO::Channels ZarrReader::GetChannelsCount() const
{
    return static_cast<ProjectIO::Channels>(m_levels.empty() ? 1 : m_levels[0].channelCount);
}

std::vector<std::string> ZarrReader::GetChannelNames()
{
    return m_channelNames.empty() ? IReader::GetChannelNames() : m_channelNames;
}

bool ZarrReader::HasSupportOfArbitraryReads() const
{
    return !m_levels.empty() && m_levels[0].chunkZ > 1;
}

std::vector<int> ZarrReader::GetIncludedChannels() const
{
    std::lock_guard<std::mutex> lock(m_channelMutex);
    return m_includedChannels;
}

void ZarrReader::SetIncludedChannels(const std::vector<int>& channels)
{
    bool valid = !channels.empty() && channels.size() <= 4;
    for (size_t i = 0; valid && i < channels.size(); ++i)
        valid = channels[i] >= 0 && channels[i] < m_arrayChannelCount &&
                std::count(channels.begin(), channels.end(), channels[i]) == 1;
    if (!valid)
    {
        std::string list;
        for (int c : channels)
            list += (list.empty() ? "" : ",") + std::to_string(c);
        Print(PRINT_ERROR, "The channel list [%s] is not one to four distinct channels of the %d of this image.",
              list.c_str(), m_arrayChannelCount);
        return;
    }
    std::lock_guard<std::mutex> lock(m_channelMutex);
    m_includedChannels = channels;
    for (ArrayInfo& level : m_levels)
        level.channelCount = static_cast<int32_t>(channels.size());
}

Zarr::StoreType ZarrReader::GetStoreType() const
{
    return m_store ? m_store->GetStoreType() : Zarr::Cache;
}

fs::path ZarrReader::GetLocalPath() const
{
    return m_store ? m_store->GetLocalPath() : fs::path();
}

uint64_t ZarrReader::GetLocalCacheSize()
{
    return m_store ? m_store->GetLocalCacheSize() : 0;
}

uint64_t ZarrReader::GetLocalCacheLimit()
{
    return m_store ? m_store->GetLocalCacheLimit() : 0;
}

void ZarrReader::SetLocalCacheLimit(unsigned long long limit)
{
    if (m_store)
        m_store->SetLocalCacheLimit(limit);
}

void ZarrReader::ClearLocalCache()
{
    if (!m_store)
        return;
    std::vector<fs::path> folders;
    for (const ArrayInfo& level : m_levels)
        if (SafeKey(level.path))
            folders.push_back(level.path);
    m_store->ClearLocalCache(folders);
}

// --- Block reads ----------------------------------------------------------------------

Raster ZarrReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    return AssembleBlock(offset, size, frame, 0);
}

Raster ZarrReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame, int level)
{
    return AssembleBlock(offset, size, frame, level);
}

Raster ZarrReader::AssembleBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame, int levelIndex)
{
    if (levelIndex < 0 || levelIndex >= static_cast<int>(m_levels.size()) || frame < 0 ||
        glm::any(glm::lessThan(offset, glm::ivec3(0))) || glm::any(glm::lessThanEqual(size, glm::ivec3(0))))
    {
        Print(PRINT_ERROR, "OME-Zarr block (%d, %d, %d) of %d x %d x %d at level %d, time point %d is not one to read.",
              offset.x, offset.y, offset.z, size.x, size.y, size.z, levelIndex, frame);
        return Raster();
    }
    const ArrayInfo& level = m_levels[static_cast<size_t>(levelIndex)];
    std::string prefix = level.chunkKeyPrefix;
    if (m_layout.timePresent)
        prefix += std::to_string(frame / level.chunkT) + level.separator;

    const std::vector<int> channels = GetIncludedChannels();
    if (channels.empty() || channels.size() > 4)
    {
        Print(PRINT_ERROR, "Included Channels should always be >0 and <4");
        Print(PRINT_ERROR, "File:%s\nline:%d\n", "zarrreader", __LINE__);
        return Raster();
    }
    const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(level.dataType, ProjectIO::SingleChannel);
    std::vector<Raster> rasters;
    for (size_t i = 0; i < channels.size(); ++i)
        rasters.push_back(Raster::ConstructEmpty(type, size));

    const glm::ivec3 extent(static_cast<int>(level.sizeX), static_cast<int>(level.sizeY),
                            static_cast<int>(level.sizeZ));
    const glm::ivec3 chunk(level.chunkX, level.chunkY, level.chunkZ);
    const glm::ivec3 first = offset / chunk;
    const glm::i64vec3 end = glm::min(glm::i64vec3(extent), glm::i64vec3(offset) + glm::i64vec3(size));
    const glm::ivec3 last = glm::ivec3((end + glm::i64vec3(chunk) - glm::i64vec3(1)) / glm::i64vec3(chunk)) -
                            glm::ivec3(1);

    // Every task is counted before the first one runs.
    auto latch = std::make_shared<Latch>();
    const glm::i64vec3 counts = glm::max(glm::i64vec3(last) - glm::i64vec3(first) + glm::i64vec3(1), glm::i64vec3(0));
    latch->remaining = static_cast<size_t>(counts.x * counts.y * counts.z) * channels.size();
    for (size_t i = 0; i < channels.size(); ++i)
        for (int z = first.z; z <= last.z; ++z)
            for (int y = first.y; y <= last.y; ++y)
                for (int x = first.x; x <= last.x; ++x)
                {
                    Raster* destination = &rasters[i];
                    const int channel = channels[i];
                    auto guard = std::make_shared<CountOnExit>(latch);
                    auto work = [this, &level, &prefix, channel, frame, x, y, z, offset, size, destination, guard] {
                        glm::ivec3 placeAt(0);
                        Raster part = LoadChunk(level, prefix, channel, frame, glm::ivec3(x, y, z), offset, size,
                                                placeAt);
                        if (!part.Valid())
                            return;
                        // Only what chunks hold is shifted: beyond the last chunk a block stays zero.
                        if (level.isSigned)
                            part.FixSigned();
                        destination->Place(part, placeAt);
                    };
                    guard.reset();
                    if (m_pool)
                        m_pool->AddTask(new TaskManager::Task([work = std::move(work)](std::function<void()>&) {
                            work();
                        }));
                    else
                        work();
                }
    latch->Wait();

    Raster result;
    switch (rasters.size())
    {
        case 1: result = rasters[0]; break;
        case 2: result = Raster::Combine(rasters[0], rasters[1]); break;
        case 3: result = Raster::Combine(rasters[0], rasters[1], rasters[2]); break;
        default: result = Raster::Combine(rasters[0], rasters[1], rasters[2], rasters[3]); break;
    }
    return result;
}

Raster ZarrReader::LoadChunk(const ArrayInfo& level, const std::string& blockPrefix, int channel, int frame,
                             const glm::ivec3& index, const glm::ivec3& offset, const glm::ivec3& size,
                             glm::ivec3& placeAt)
{
    std::string key = blockPrefix;
    if (m_layout.channelPresent)
        key += std::to_string(channel / level.chunkC) + level.separator;
    if (m_layout.zPresent)
        key += std::to_string(index.z) + level.separator;
    key += std::to_string(index.y) + level.separator + std::to_string(index.x);

    const glm::ivec3 chunk(level.chunkX, level.chunkY, level.chunkZ);
    const glm::i64vec3 origin = glm::i64vec3(index) * glm::i64vec3(chunk);
    const glm::i64vec3 start = glm::max(glm::i64vec3(offset) - origin, glm::i64vec3(0));
    // Zarr stores edge chunks whole; what lies past the level's extent there
    // is no data, and the block keeps zero.
    const glm::i64vec3 extent(level.sizeX, level.sizeY, level.sizeZ);
    const glm::i64vec3 stop = glm::min(glm::min(glm::i64vec3(offset) + glm::i64vec3(size), extent) - origin,
                                       glm::i64vec3(chunk));
    const glm::ivec3 regionStart(start);
    const glm::ivec3 regionSize(stop - start);
    placeAt = glm::ivec3(glm::max(origin - glm::i64vec3(offset), glm::i64vec3(0)));
    const int channelInChunk = channel % level.chunkC;
    const int frameInChunk = frame % level.chunkT;
    return m_zarrVersion == 3 ? ReadChunkV3(key, regionStart, regionSize, level, channelInChunk, frameInChunk)
                              : ReadChunkV2(key, regionStart, regionSize, level, channelInChunk, frameInChunk);
}

Raster ZarrReader::ReadChunkV2(const std::string& key, const glm::ivec3& start, const glm::ivec3& size,
                               const ArrayInfo& level, int channelInChunk, int frameInChunk)
{
    const uint64_t sample = static_cast<uint64_t>(BytesPerSample(level.dataType));
    const uint64_t rowBytes = sample * static_cast<uint64_t>(level.chunkX);
    const uint64_t chunkBytes = rowBytes * static_cast<uint64_t>(level.chunkY) * static_cast<uint64_t>(level.chunkZ) *
                                static_cast<uint64_t>(level.chunkC) * static_cast<uint64_t>(level.chunkT);
    const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(level.dataType, ProjectIO::SingleChannel);
    const int attempts = std::max(1, m_store->GetReadAttempts());
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        QX::FileHandle handle = m_store->Read(level.path / key, attempt > 0);
        if (!handle.Valid())
            break;
        if (level.compressor && !level.compressor->Decode(handle))
            continue;
        if (handle.GetSize() != chunkBytes || !Zarr::Detail::BringIntoMemory(handle))
            continue;
        const char* bytes = handle.GetPointerConst();
        if (!bytes)
            continue;
        Raster raster = Raster::ConstructEmpty(type, size);
        const uint64_t plane =
            static_cast<uint64_t>(frameInChunk) * static_cast<uint64_t>(level.chunkC) + static_cast<uint64_t>(channelInChunk);
        for (int z = 0; z < size.z; ++z)
            for (int y = 0; y < size.y; ++y)
            {
                const uint64_t row = ((plane * static_cast<uint64_t>(level.chunkZ) + static_cast<uint64_t>(start.z + z)) *
                                          static_cast<uint64_t>(level.chunkY) +
                                      static_cast<uint64_t>(start.y + y));
                std::memcpy(raster.GetScanLinePtr(y, z), bytes + row * rowBytes + static_cast<uint64_t>(start.x) * sample,
                            static_cast<size_t>(sample) * static_cast<size_t>(size.x));
            }
        if (level.bigEndian)
            raster.FixBigEndian();
        return raster;
    }
    Raster filled = Raster::ConstructEmpty(type, size);
    FillWithFillValue(filled, level);
    return filled;
}

Raster ZarrReader::ReadChunkV3(const std::string& key, const glm::ivec3& start, const glm::ivec3& size,
                               const ArrayInfo& level, int channelInChunk, int frameInChunk)
{
    const int attempts = std::max(1, m_store->GetReadAttempts());
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        QX::FileHandle handle = m_store->Read(level.path / key, attempt > 0);
        if (!handle.Valid())
            break;
        Raster raster =
            Zarr::CodecChain::DecodeRegion(level.codecChain, handle, start, size, channelInChunk, frameInChunk);
        if (raster.Valid() && raster.GetSize() == size)
            return raster;
    }
    Raster filled = Raster::ConstructEmpty(
        ProjectIO::DataTypeAndChannelToRasterType(level.dataType, ProjectIO::SingleChannel), size);
    FillWithFillValue(filled, level);
    return filled;
}

void ZarrReader::FillWithFillValue(Raster& raster, const ArrayInfo& level)
{
    const glm::ivec3 size = raster.GetSize();
    const uint64_t fill = level.fillValue;
    if (fill == 0 || level.dataType == ProjectIO::HALF_FLOAT)
        return;
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
        {
            unsigned char* row = raster.GetScanLinePtr(y, z);
            for (int x = 0; x < size.x; ++x)
                switch (level.dataType)
                {
                    case ProjectIO::UINT8: row[x] = static_cast<uint8_t>(fill); break;
                    case ProjectIO::UINT16:
                    {
                        const uint16_t v = static_cast<uint16_t>(fill);
                        std::memcpy(row + 2 * x, &v, 2);
                        break;
                    }
                    default:
                    {
                        const uint32_t v = static_cast<uint32_t>(fill);
                        std::memcpy(row + 4 * x, &v, 4);
                        break;
                    }
                }
        }
}

DataProvider OpenZarr(std::string file)
{
    auto reader = std::make_shared<ZarrReader>();
    if (!reader->OpenFileDeprecated(file))
        return DataProvider();
    return DataProvider(reader);
}

DataProvider OpenZarrStore(std::string path)
{
    auto reader = std::make_shared<ZarrReader>();
    if (!reader->OpenFile(path, std::string()))
        return DataProvider();
    return DataProvider(reader);
}
