#include "foundation/voxels/readers/imaris/hdf5reader.h"

#include <hdf5.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <boost/filesystem/operations.hpp>
#include <glm/ext/vector_int3_sized.hpp>

#include "foundation/voxels/readers/hdf5/hdf5support.h"
#include "foundation/voxels/readers/imaris/imaristext.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"

using HDF5Support::Object;

namespace
{
constexpr int kMaxLevels = 8;

std::string LevelName(int level)
{
    return "ResolutionLevel " + std::to_string(level);
}

hid_t MemoryType(ProjectIO::DataType type)
{
    switch (type)
    {
        case ProjectIO::UINT16: return H5T_NATIVE_UINT16;
        case ProjectIO::UINT32: return H5T_NATIVE_UINT32;
        case ProjectIO::FLOAT: return H5T_NATIVE_FLOAT;
        default: return H5T_NATIVE_UINT8;
    }
}

// A text attribute of the description; false, with why, when it is too long.
bool ReadText(hid_t object, const char* group, const char* name, std::string& text, std::string& why)
{
    if (HDF5Support::ReadTextAttribute(object, name, ImarisText::kMaxLength, text) ==
        HDF5Support::TextStatus::TooLong)
    {
        why = std::string("its attribute ") + group + "/" + name + " is longer than " +
              std::to_string(ImarisText::kMaxLength) + " characters";
        return false;
    }
    return true;
}
} // namespace

HDF5Reader::HDF5Reader() = default;

HDF5Reader::~HDF5Reader()
{
    Close();
}

void HDF5Reader::Close()
{
    // The two groups go before the file, so that closing it releases it.
    Object(m_dataSetGroup).Reset();
    Object(m_infoGroup).Reset();
    Object(m_fileId).Reset();
    m_dataSetGroup = m_infoGroup = m_fileId = -1;
}

bool HDF5Reader::OpenFile(const std::string& path)
{
    HDF5Support::RouteErrorsToLog();
    Close();
    m_openError.clear();
    std::string why;
    const std::string native = QX::FileSystem::GetNativePathString(path);
    Object file = HDF5Support::OpenFileReadOnly(native);
    boost::system::error_code error;
    if (!file.Valid() && !boost::filesystem::is_regular_file(native, error))
        why = "it does not exist or is not a file";
    else if (!file.Valid() && !HDF5Support::IsHDF5File(native))
        why = "it is not an HDF5 file";
    else if (!file.Valid())
        why = "HDF5 cannot read it (it may be cut short or damaged)";
    else
    {
        Object dataSet = HDF5Support::OpenGroup(file.Get(), "DataSet");
        Object info = HDF5Support::OpenGroup(file.Get(), "DataSetInfo");
        if (!dataSet.Valid() || !info.Valid())
            why = "it has no \"DataSet\" or \"DataSetInfo\" group: it is not an Imaris file";
        else
        {
            m_fileId = file.Release();
            m_dataSetGroup = dataSet.Release();
            m_infoGroup = info.Release();
            Describe(why);
        }
    }
    if (why.empty())
        return true;
    m_openError = path + " cannot be opened as an Imaris file: " + why;
    Close();
    m_size = glm::ivec3(0);
    m_frameCount = 0;
    m_resolutionLevels = 0;
    m_fileChannelCount = 0;
    m_channelCount = 0;
    return false;
}

bool HDF5Reader::Describe(std::string& why)
{
    // Levels: up to the first missing one.
    m_resolutionLevels = 0;
    while (m_resolutionLevels < kMaxLevels && HDF5Support::HasChild(m_dataSetGroup, LevelName(m_resolutionLevels)))
        ++m_resolutionLevels;
    Object level0 = HDF5Support::OpenGroup(m_dataSetGroup, LevelName(0));
    Object time0 = HDF5Support::OpenGroup(level0.Get(), "TimePoint 0");
    Object channel0 = HDF5Support::OpenGroup(time0.Get(), "Channel 0");
    Object data = HDF5Support::OpenDataSet(channel0.Get(), "Data");
    if (!data.Valid())
    {
        why = "it has no channel 0 (\"DataSet/ResolutionLevel 0/TimePoint 0/Channel 0/Data\")";
        return false;
    }

    {
        Object type(H5Dget_type(data.Get()));
        const H5T_class_t kind = type.Valid() ? H5Tget_class(type.Get()) : H5T_NO_CLASS;
        const size_t size = type.Valid() ? H5Tget_size(type.Get()) : 0;
        if (kind == H5T_INTEGER)
        {
            m_dataType = size == 2 ? ProjectIO::UINT16 : size == 4 ? ProjectIO::UINT32 : ProjectIO::UINT8;
            OVASSERT(size == 1 || size == 2 || size == 4, "Data type is not supported");
        }
        else if (kind == H5T_FLOAT)
        {
            m_dataType = ProjectIO::FLOAT;
            OVASSERT(size == 4, "Only 32b floats supported");
        }
        else
        {
            why = "its samples are neither integers nor floating-point numbers (Data type is not supported)";
            return false;
        }
    }

    m_fileChannelCount = 0;
    while (HDF5Support::HasChild(time0.Get(), "Channel " + std::to_string(m_fileChannelCount)))
        ++m_fileChannelCount;
    m_channelCount = m_fileChannelCount;

    Object timeInfo = HDF5Support::OpenGroup(m_infoGroup, "TimeInfo");
    std::string frames;
    if (!ReadText(timeInfo.Get(), "DataSetInfo/TimeInfo", "FileTimePoints", frames, why))
        return false;
    int32_t frameCount = 0;
    m_frameCount = ImarisText::ParseInt(frames, frameCount) && frameCount > 0 ? frameCount : 0;

    Object image = HDF5Support::OpenGroup(m_infoGroup, "Image");
    const char* const axes[3] = {"X", "Y", "Z"};
    for (int a = 0; a < 3; ++a)
    {
        std::string text;
        if (!ReadText(image.Get(), "DataSetInfo/Image", axes[a], text, why))
            return false;
        int32_t value = 0;
        if (!ImarisText::ParseInt(text, value) || value <= 0)
        {
            why = std::string("its size attribute DataSetInfo/Image/") + axes[a] + " (\"" + text +
                  "\") is not a whole number above 0";
            return false;
        }
        m_size[a] = value;
    }
    glm::vec3 extMin(0.0f), extMax(0.0f);
    for (int a = 0; a < 3; ++a)
    {
        std::string low, high;
        const std::string minName = "ExtMin" + std::to_string(a), maxName = "ExtMax" + std::to_string(a);
        if (!ReadText(image.Get(), "DataSetInfo/Image", minName.c_str(), low, why) ||
            !ReadText(image.Get(), "DataSetInfo/Image", maxName.c_str(), high, why))
            return false;
        extMin[a] = ImarisText::ParseNumber(low);
        extMax[a] = ImarisText::ParseNumber(high);
    }
    std::string unit;
    if (!ReadText(image.Get(), "DataSetInfo/Image", "Unit", unit, why))
        return false;
    m_unit = ImarisText::ParseUnit(unit);
    m_voxelSize = (extMax - extMin) / glm::vec3(m_size);
    m_originOffset = -extMin;

    for (int c = 0; c < m_fileChannelCount; ++c)
    {
        Object channel = HDF5Support::OpenGroup(m_infoGroup, "Channel " + std::to_string(c));
        std::string name;
        if (!ReadText(channel.Get(), ("DataSetInfo/Channel " + std::to_string(c)).c_str(), "Name", name, why))
            return false;
    }
    if (m_fileChannelCount == 0)
    {
        why = "it has no channels";
        return false;
    }
    return true;
}

ProjectIO::Channels HDF5Reader::GetChannelsCount() const
{
    return static_cast<ProjectIO::Channels>(std::min(m_channelCount.load(), 4));
}

void HDF5Reader::SetIncludedChannels(const std::vector<int>& channels)
{
    m_includedChannels = channels;
    m_channelCount = static_cast<int32_t>(channels.size());
}

Raster HDF5Reader::ReadBlockOfChannel(const glm::ivec3& offset, const glm::ivec3& size, int frame, int channel,
                                      int level)
{
    HDF5Support::RouteErrorsToLog();
    if (!IsOpen() || glm::any(glm::lessThanEqual(size, glm::ivec3(0))) ||
        glm::any(glm::lessThan(offset, glm::ivec3(0))) || level < 0 || level >= m_resolutionLevels)
        return Raster();
    Raster result = Raster::ConstructEmpty(
        ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel), size);
    if (frame < 0 || frame >= m_frameCount)
        return result;

    const std::string where = "level " + std::to_string(level) + ", time point " + std::to_string(frame) +
                              ", channel " + std::to_string(channel);
    Object levelGroup = HDF5Support::OpenGroup(m_dataSetGroup, LevelName(level));
    Object timeGroup = HDF5Support::OpenGroup(levelGroup.Get(), "TimePoint " + std::to_string(frame));
    Object channelGroup = HDF5Support::OpenGroup(timeGroup.Get(), "Channel " + std::to_string(channel));
    Object data = HDF5Support::OpenDataSet(channelGroup.Get(), "Data");
    const std::vector<uint64_t> extent = data.Valid() ? HDF5Support::GetExtent(data.Get()) : std::vector<uint64_t>();
    if (extent.size() != 3)
    {
        Print(PRINT_ERROR, "Imaris: no 3-D data at %s.", where.c_str());
        return Raster();
    }
    // The part of the box that lies in the data; the rest stays zero.
    const glm::i64vec3 ext(static_cast<int64_t>(extent[2]), static_cast<int64_t>(extent[1]),
                           static_cast<int64_t>(extent[0]));
    const glm::i64vec3 count = glm::clamp(glm::min(glm::i64vec3(size), ext - glm::i64vec3(offset)),
                                          glm::i64vec3(0), glm::i64vec3(size));
    if (count.x == 0 || count.y == 0 || count.z == 0)
        return result;
    // A coarse level that holds at most half the planes asked for is a
    // flat image's thinned depth: each plane stands for 2^level of them.
    const int64_t step = (ext.z < size.z && 2 * ext.z <= size.z) ? (int64_t(1) << std::min(level, 30)) : 1;

    const uint64_t sampleBytes = Raster::GetBytesPerVoxel(result.GetDataType());
    std::unique_ptr<unsigned char[]> buffer(
        new unsigned char[static_cast<size_t>(count.x * count.y * count.z) * sampleBytes]);
    {
        const hsize_t start[3] = {static_cast<hsize_t>(offset.z), static_cast<hsize_t>(offset.y),
                                  static_cast<hsize_t>(offset.x)};
        const hsize_t dims[3] = {static_cast<hsize_t>(count.z), static_cast<hsize_t>(count.y),
                                 static_cast<hsize_t>(count.x)};
        Object fileSpace(H5Dget_space(data.Get()));
        Object memorySpace(H5Screate_simple(3, dims, nullptr));
        if (!fileSpace.Valid() || !memorySpace.Valid() ||
            H5Sselect_hyperslab(fileSpace.Get(), H5S_SELECT_SET, start, nullptr, dims, nullptr) < 0 ||
            H5Dread(data.Get(), MemoryType(m_dataType), memorySpace.Get(), fileSpace.Get(), H5P_DEFAULT,
                    buffer.get()) < 0)
        {
            Print(PRINT_ERROR, "Imaris: the block at (%d, %d, %d) of %s cannot be read.", offset.x, offset.y,
                  offset.z, where.c_str());
            return Raster();
        }
    }
    // Handles go back before the copy: data set, channel, level, time point.
    data.Reset();
    channelGroup.Reset();
    levelGroup.Reset();
    timeGroup.Reset();

    const size_t rowBytes = static_cast<size_t>(count.x) * sampleBytes;
    for (int z = 0; z < size.z; ++z)
    {
        int64_t plane = z;
        if (step > 1)
            plane = std::min<int64_t>(z / step, count.z - 1);
        else if (plane >= count.z)
            break;
        for (int y = 0; y < count.y; ++y)
            std::memcpy(result.GetScanLinePtr(y, z),
                        buffer.get() + (static_cast<size_t>(plane * count.y + y)) * rowBytes, rowBytes);
    }
    return result;
}

Raster HDF5Reader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame, int level)
{
    if (!IsOpen())
        return Raster();
    const bool inside = level >= 0 && level < m_resolutionLevels;
    OVASSERT(inside, "Wrong resolution layer");
    if (!inside)
        return Raster();
    std::vector<int> channels = m_includedChannels;
    if (channels.empty())
        for (int c = 0; c < m_channelCount; ++c)
            channels.push_back(c);
    // Only the first four reach the block.
    if (channels.size() > 4)
        channels.resize(4);
    std::vector<Raster> read;
    for (int c : channels)
    {
        Raster one = ReadBlockOfChannel(offset, size, frame, c, level);
        if (!one.Valid())
            return Raster();
        read.push_back(one);
    }
    return HDF5Support::CombineChannels(read);
}

Raster HDF5Reader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    return ReadBlock(offset, size, frame, 0);
}

std::vector<std::string> HDF5Reader::GetChannelNames()
{
    HDF5Support::RouteErrorsToLog();
    std::vector<std::string> names;
    const int count = m_channelCount;
    for (int i = 1; i <= count; ++i)
    {
        Object channel = HDF5Support::OpenGroup(m_infoGroup, "Channel " + std::to_string(i - 1));
        std::string name;
        if (HDF5Support::ReadTextAttribute(channel.Get(), "Name", ImarisText::kMaxLength, name) !=
            HDF5Support::TextStatus::Ok)
            name.clear();
        names.push_back("Channel " + std::to_string(i) + ": " + std::string(name.c_str()));
    }
    return names;
}

float HDF5Reader::GetDataRangeUsage()
{
    HDF5Support::RouteErrorsToLog();
    int highest = 0;
    Object level0 = HDF5Support::OpenGroup(m_dataSetGroup, LevelName(0));
    for (int t = 0; t < m_frameCount && level0.Valid(); ++t)
    {
        Object time = HDF5Support::OpenGroup(level0.Get(), "TimePoint " + std::to_string(t));
        for (int c = 0; c < m_fileChannelCount && time.Valid(); ++c)
        {
            Object channel = HDF5Support::OpenGroup(time.Get(), "Channel " + std::to_string(c));
            Object histogram = HDF5Support::OpenDataSet(channel.Get(), "Histogram");
            const std::vector<uint64_t> extent =
                histogram.Valid() ? HDF5Support::GetExtent(histogram.Get()) : std::vector<uint64_t>();
            if (extent.size() != 1 || extent[0] != 256)
                continue;
            int32_t bins[256] = {};
            if (H5Dread(histogram.Get(), H5T_NATIVE_INT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, bins) < 0)
                continue;
            for (int b = 255; b > highest; --b)
                if (bins[b] > 0)
                {
                    highest = b;
                    break;
                }
        }
    }
    return static_cast<float>(highest) * (1.0f / 255.0f);
}

std::vector<std::vector<glm::vec3>> HDF5Reader::GetCounts()
{
    HDF5Support::RouteErrorsToLog();
    std::vector<std::vector<glm::vec3>> lists;
    Object scene = HDF5Support::OpenGroup(m_fileId, "Scene");
    Object content = HDF5Support::OpenGroup(scene.Get(), "Content");
    for (int n = 0; content.Valid(); ++n)
    {
        Object points = HDF5Support::OpenGroup(content.Get(), "Points" + std::to_string(n));
        if (!points.Valid())
            break;
        Object coords = HDF5Support::OpenDataSet(points.Get(), "CoordsXYZR");
        std::vector<double> rows;
        if (!coords.Valid() || !HDF5Support::ReadRows(coords.Get(), 4, rows))
        {
            Print(PRINT_WARNING, "Imaris: the spots of Points%d cannot be read.", n);
            continue;
        }
        std::vector<glm::vec3> list;
        list.reserve(rows.size() / 4);
        for (size_t r = 0; r + 3 < rows.size(); r += 4)
            list.push_back(glm::vec3(static_cast<float>(rows[r]), static_cast<float>(rows[r + 1]),
                                     static_cast<float>(rows[r + 2])) +
                           m_originOffset);
        lists.push_back(std::move(list));
    }
    return lists;
}

SWCP::Graph HDF5Reader::GetSWCGraph()
{
    HDF5Support::RouteErrorsToLog();
    SWCP::Graph graph;
    Object scene = HDF5Support::OpenGroup(m_fileId, "Scene");
    Object content = HDF5Support::OpenGroup(scene.Get(), "Content");
    for (int n = 0; content.Valid(); ++n)
    {
        Object filament = HDF5Support::OpenGroup(content.Get(), "Filaments" + std::to_string(n));
        if (!filament.Valid())
            break;
        Object graphs = HDF5Support::OpenGroup(filament.Get(), "Graphs");
        if (!graphs.Valid())
            continue;
        Object vertexSet = HDF5Support::OpenDataSet(graphs.Get(), "Vertices");
        Object segmentSet = HDF5Support::OpenDataSet(graphs.Get(), "Segments");
        std::vector<double> vertices;
        std::vector<int64_t> segments;
        if (!vertexSet.Valid() || !HDF5Support::ReadRows(vertexSet.Get(), 5, vertices))
        {
            Print(PRINT_WARNING, "Imaris: the vertices of Filaments%d cannot be read.", n);
            continue;
        }
        // Ids continue after the earlier objects' vertices.
        const int64_t first = static_cast<int64_t>(graph.vertices.size());
        const int64_t count = static_cast<int64_t>(vertices.size() / 5);
        for (int64_t k = 0; k < count; ++k)
        {
            const double* row = vertices.data() + k * 5;
            graph.vertices.emplace_back(first + k, 0, static_cast<double>(static_cast<float>(row[0]) + m_originOffset.x),
                                        static_cast<double>(static_cast<float>(row[1]) + m_originOffset.y),
                                        static_cast<double>(static_cast<float>(row[2]) + m_originOffset.z),
                                        static_cast<float>(row[3]));
        }
        if (segmentSet.Valid() && !HDF5Support::ReadRows(segmentSet.Get(), 2, segments))
            Print(PRINT_WARNING, "Imaris: the segments of Filaments%d cannot be read.", n);
        size_t dropped = 0;
        for (size_t s = 0; s + 1 < segments.size(); s += 2)
        {
            // An edge naming a vertex its object lacks would join another
            // object's vertex once offset.
            if (segments[s] < 0 || segments[s] >= count || segments[s + 1] < 0 || segments[s + 1] >= count)
            {
                ++dropped;
                continue;
            }
            graph.edges.emplace_back(first + segments[s], first + segments[s + 1]);
        }
        if (dropped)
            Print(PRINT_WARNING, "Imaris: %zu segments of Filaments%d name vertices it does not have; left out.",
                  dropped, n);
    }
    return graph;
}

DataProvider OpenHDF5(const std::string& path)
{
    auto reader = std::make_shared<HDF5Reader>();
    if (!reader->OpenFile(path))
    {
        NotificationMessage("%s", reader->GetOpenError().c_str());
        return DataProvider();
    }
    return DataProvider(reader);
}
