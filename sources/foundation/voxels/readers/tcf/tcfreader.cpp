#include "foundation/voxels/readers/tcf/tcfreader.h"

#include <hdf5.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/voxels/readers/hdf5/hdf5support.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"

using HDF5Support::Object;

namespace
{
const char* const kTCFReaderSourceName = "foundation/voxels/tcfreader";

std::string FrameName(int frame)
{
    char name[16];
    std::snprintf(name, sizeof(name), "%06d", frame);
    return name;
}

void CloseId(int64_t& id)
{
    Object(id).Reset();
    id = -1;
}
} // namespace

TCFReader::TCFReader() = default;

TCFReader::~TCFReader()
{
    Close();
}

void TCFReader::Close()
{
    for (int64_t& id : m_riDataSets)
        CloseId(id);
    for (std::vector<int64_t>& channel : m_flDataSets)
        for (int64_t& id : channel)
            CloseId(id);
    for (int64_t& id : m_flChannelGroups)
        CloseId(id);
    m_riDataSets.clear();
    m_flDataSets.clear();
    m_flChannelGroups.clear();
    CloseId(m_riGroup);
    CloseId(m_flGroup);
    CloseId(m_dataGroup);
    CloseId(m_file);
}

bool TCFReader::Refuse(const std::string& why)
{
    m_openError = why;
    if (!why.empty())
        NotificationMessage("%s", why.c_str());
    Close();
    return false;
}

std::vector<int64_t> TCFReader::OpenFrames(int64_t group)
{
    std::vector<int64_t> frames;
    for (int t = 0; t < m_frameCount; ++t)
        frames.push_back(HDF5Support::OpenDataSet(group, FrameName(t)).Release());
    return frames;
}

bool TCFReader::OpenFile(const std::string& path)
{
    HDF5Support::RouteErrorsToLog();
    Close();
    m_openError.clear();
    m_file = HDF5Support::OpenFileReadOnly(QX::FileSystem::GetNativePathString(path)).Release();
    if (m_file < 0)
        return Refuse("Failed to open TCF file");
    m_dataGroup = HDF5Support::OpenGroup(m_file, "Data").Release();
    m_riGroup = HDF5Support::OpenGroup(m_dataGroup, "3D").Release();
    m_flGroup = HDF5Support::OpenGroup(m_dataGroup, "3DFL").Release();
    if (m_riGroup < 0 && m_flGroup < 0)
        return Refuse("This TCF file has no 3D data.");
    if (m_riGroup >= 0 && m_flGroup >= 0)
    {
        const int answer =
            Ask({"Cancel", "RI", "FL"}, "Which image type would you like to create a Orvane project from?");
        if (answer == 0)
            return Refuse(std::string());
        m_isRI = answer == 1;
    }
    else
        m_isRI = m_riGroup >= 0;

    const int64_t image = m_isRI ? m_riGroup : m_flGroup;
    HDF5Support::ReadIntAttribute(image, "SizeX", m_size.x);
    HDF5Support::ReadIntAttribute(image, "SizeY", m_size.y);
    HDF5Support::ReadIntAttribute(image, "SizeZ", m_size.z);
    HDF5Support::ReadFloatAttribute(image, "ResolutionX", m_voxelSize.x);
    HDF5Support::ReadFloatAttribute(image, "ResolutionY", m_voxelSize.y);
    HDF5Support::ReadFloatAttribute(image, "ResolutionZ", m_voxelSize.z);
    HDF5Support::ReadIntAttribute(image, "DataCount", m_frameCount);
    if (m_frameCount < 0)
        m_frameCount = 0;

    int64_t deciding = -1;
    if (m_isRI)
    {
        m_channelCount = 1;
        m_riDataSets = OpenFrames(m_riGroup);
    }
    else
    {
        HDF5Support::ReadIntAttribute(m_flGroup, "Channels", m_channelCount);
        if (m_channelCount <= 0)
            return Refuse("This TCF file's fluorescence image has no channels (\"Channels\" is " +
                          std::to_string(m_channelCount) + ").");
        for (int c = 0; c < m_channelCount; ++c)
        {
            const int64_t group = HDF5Support::OpenGroup(m_flGroup, "CH" + std::to_string(c)).Release();
            if (group < 0)
                return Refuse("This TCF file's fluorescence channel CH" + std::to_string(c) + " is missing.");
            m_flChannelGroups.push_back(group);
            m_flDataSets.push_back(OpenFrames(group));
        }
    }
    const std::vector<int64_t>& first = m_isRI ? m_riDataSets : m_flDataSets[0];
    for (int64_t id : first)
        if (id >= 0)
        {
            deciding = id;
            break;
        }
    if (deciding < 0)
        return Refuse("This TCF file's " + std::string(m_isRI ? "refractive-index" : "fluorescence") +
                      " image has no data set to read.");

    m_dataType = ProjectIO::FLOAT;
    {
        Object type(H5Dget_type(deciding));
        if (type.Valid() && H5Tget_class(type.Get()) == H5T_INTEGER)
        {
            const size_t size = H5Tget_size(type.Get());
            if (size == 2)
                m_dataType = ProjectIO::UINT16;
            else if (size == 1)
                m_dataType = ProjectIO::UINT8;
        }
    }
    int32_t scalarType = 0;
    if (HDF5Support::ReadIntAttribute(deciding, "ScalarType", scalarType))
    {
        if (scalarType == 0)
            m_dataType = ProjectIO::UINT16;
        else if (scalarType == 1)
            m_dataType = ProjectIO::UINT8;
        else
        {
            char text[64];
            std::snprintf(text, sizeof(text), "Unrecognized data type: %d", scalarType);
            return Refuse(text);
        }
    }
    if (m_dataType == ProjectIO::FLOAT)
        return Refuse("HDF5 data type is not supported. Must be uint8 or uint16");
    return true;
}

ProjectIO::Channels TCFReader::GetChannelsCount() const
{
    // A block holds the included channels when some are.
    const int count = m_includedChannels.empty() ? m_channelCount : static_cast<int>(m_includedChannels.size());
    return static_cast<ProjectIO::Channels>(std::min(count, 4));
}

Raster TCFReader::ReadBlockSingleChannel(const glm::ivec3& offset, const glm::ivec3& size, int64_t dataSet)
{
    HDF5Support::RouteErrorsToLog();
    if (glm::any(glm::lessThanEqual(size, glm::ivec3(0))) || glm::any(glm::lessThan(offset, glm::ivec3(0))))
        return Raster();
    Raster result = Raster::ConstructEmpty(
        ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel), size);
    const glm::ivec3 count = glm::clamp(glm::min(size, m_size - offset), glm::ivec3(0), size);
    if (count.x == 0 || count.y == 0 || count.z == 0)
        return result;
    const uint64_t sampleBytes = Raster::GetBytesPerVoxel(result.GetDataType());
    std::unique_ptr<unsigned char[]> buffer(
        new unsigned char[static_cast<size_t>(count.x) * count.y * count.z * sampleBytes]);
    const hsize_t start[3] = {static_cast<hsize_t>(offset.z), static_cast<hsize_t>(offset.y),
                              static_cast<hsize_t>(offset.x)};
    const hsize_t dims[3] = {static_cast<hsize_t>(count.z), static_cast<hsize_t>(count.y),
                             static_cast<hsize_t>(count.x)};
    Object fileSpace(H5Dget_space(dataSet));
    Object memorySpace(H5Screate_simple(3, dims, nullptr));
    if (!fileSpace.Valid() || !memorySpace.Valid() || H5Sget_simple_extent_ndims(fileSpace.Get()) != 3 ||
        H5Sselect_hyperslab(fileSpace.Get(), H5S_SELECT_SET, start, nullptr, dims, nullptr) < 0 ||
        H5Dread(dataSet, m_dataType == ProjectIO::UINT8 ? H5T_NATIVE_UCHAR : H5T_NATIVE_USHORT, memorySpace.Get(),
                fileSpace.Get(), H5P_DEFAULT, buffer.get()) < 0)
    {
        Print(PRINT_ERROR, "Failed to read block from tcf file");
        PrintFunc("File:%s\nline:%d\n", kTCFReaderSourceName, __LINE__);
        return Raster();
    }
    const size_t rowBytes = static_cast<size_t>(count.x) * sampleBytes;
    for (int z = 0; z < count.z; ++z)
        for (int y = 0; y < count.y; ++y)
            std::memcpy(result.GetScanLinePtr(y, z),
                        buffer.get() + (static_cast<size_t>(z) * count.y + y) * rowBytes, rowBytes);
    return result;
}

Raster TCFReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    if (m_file < 0)
        return Raster();
    const auto frameData = [&](const std::vector<int64_t>& frames, const std::string& what) -> int64_t {
        if (frame < 0 || static_cast<size_t>(frame) >= frames.size() || frames[static_cast<size_t>(frame)] < 0)
        {
            Print(PRINT_ERROR, "TCF: %s has no data set for time point %d.", what.c_str(), frame);
            return -1;
        }
        return frames[static_cast<size_t>(frame)];
    };
    if (m_isRI)
    {
        const int64_t dataSet = frameData(m_riDataSets, "the refractive-index image");
        return dataSet < 0 ? Raster() : ReadBlockSingleChannel(offset, size, dataSet);
    }
    std::vector<int> channels = m_includedChannels;
    if (channels.empty())
        for (int c = 0; c < m_channelCount; ++c)
            channels.push_back(c);
    if (channels.size() > 4)
        channels.resize(4);
    std::vector<Raster> read;
    for (int c : channels)
    {
        if (c < 0 || static_cast<size_t>(c) >= m_flDataSets.size())
        {
            Print(PRINT_ERROR, "TCF: the fluorescence image has no channel %d.", c);
            return Raster();
        }
        const int64_t dataSet = frameData(m_flDataSets[static_cast<size_t>(c)], "fluorescence channel CH" +
                                                                                     std::to_string(c));
        Raster one = dataSet < 0 ? Raster() : ReadBlockSingleChannel(offset, size, dataSet);
        if (!one.Valid())
            return Raster();
        read.push_back(one);
    }
    return HDF5Support::CombineChannels(read);
}

DataProvider OpenTCF(const std::string& path)
{
    auto reader = std::make_shared<TCFReader>();
    if (!reader->OpenFile(path))
        return DataProvider();
    return DataProvider(reader);
}
