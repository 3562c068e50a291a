#include "foundation/voxels/readers/ireader.h"

#include <utility>

#include "qxframework/qxassert.h"

// --- IReader defaults ---------------------------------------------------------

Raster IReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame, int)
{
    return ReadBlock(offset, size, frame);
}

glm::vec3 IReader::GetVoxelDimensions(std::string)
{
    return glm::vec3(0.0f);
}

glm::vec3 IReader::GetVoxelDimensions()
{
    return glm::vec3(1.0f);
}

uint64_t IReader::GetBytesPerVoxel() const
{
    return Raster::GetBytesPerVoxel(ProjectIO::DataTypeAndChannelToRasterType(GetDataType(), GetChannelsCount()));
}

uint64_t IReader::GetDataSizeForBlock(glm::ivec3 size) const
{
    const int64_t width = (static_cast<int64_t>(size.x) + 3) / 4 * 4;
    return static_cast<uint64_t>(static_cast<int64_t>(GetBytesPerVoxel()) * width * size.y * size.z);
}

int IReader::GetResolutionLayersCount() const
{
    return 1;
}

float IReader::GetSampleMagnitude() const
{
    OVASSERT(false, "Sampling not supported for this reader.");
    return 0.0f;
}

void IReader::SetSampleMagnitude(float)
{
    OVASSERT(false, "Sampling not supported for this reader.");
}

void IReader::SetStitchMode(bool)
{
    OVASSERT(false, "Stitch mode is not supported for this reader.");
}

std::vector<std::string> IReader::GetChannelNames()
{
    std::vector<std::string> names;
    const int count = static_cast<int>(GetChannelsCount());
    for (int channel = 1; channel <= count; ++channel)
        names.push_back("Channel " + std::to_string(channel));
    return names;
}

std::vector<int> IReader::GetIncludedChannels() const
{
    return m_includedChannels;
}

void IReader::SetIncludedChannels(const std::vector<int>& channels)
{
    if (&channels != &m_includedChannels)
        m_includedChannels = channels;
}

int IReader::GetVolumeCount() const
{
    return 1;
}

glm::mat4 IReader::GetNIfTIAffine()
{
    return glm::mat4(0.0f);
}

glm::vec4 IReader::GetDCMBiasAndScale()
{
    return glm::vec4(0.0f);
}

std::vector<IReader::VolumeInfo> IReader::GetVolumeInfo() const
{
    return {};
}

void IReader::SetSelectedVolume(int)
{
}

std::string IReader::GetWindowString() const
{
    return std::string();
}

std::string IReader::GetContrastString() const
{
    return std::string();
}

HDF5Reader* IReader::GetNativeHDF5Reader()
{
    return nullptr;
}

std::string IReader::GetVoxelUnit() const
{
    return std::string();
}

IReader::OpticalModel IReader::GetDefaultOpticalModel() const
{
    return DEFAULT;
}

IReader::~IReader() = default;

// --- DataProvider ----------------------------------------------------------------

namespace
{
// Forwarding through a handle without a reader is the caller's error; it is
// reported and answered with an empty result instead of a crash.
bool HasReader(const std::shared_ptr<IReader>& reader)
{
    OVASSERT(reader != nullptr, "This DataProvider holds no reader; check Valid first.");
    return reader != nullptr;
}
} // namespace
 
DataProvider::DataProvider(std::shared_ptr<IReader> reader) : m_reader(std::move(reader))
{
}

DataProvider::DataProvider(const DataProvider& other) : IReader(), m_reader(other.m_reader)
{
}

DataProvider& DataProvider::operator=(const DataProvider& other)
{
    IReader::operator=(other);
    m_reader = other.m_reader;
    return *this;
}

DataProvider::~DataProvider() = default;

Raster DataProvider::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame, int level)
{
    if (level == 0)
        return ReadBlock(offset, size, frame);
    if (!HasReader(m_reader))
        return Raster();
    return m_reader->ReadBlock(offset, size, frame, level);
}

Raster DataProvider::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    if (!HasReader(m_reader))
        return Raster();
    return m_reader->ReadBlock(offset, size, frame);
}

glm::ivec3 DataProvider::GetSize() const
{
    if (!HasReader(m_reader))
        return glm::ivec3(0);
    return m_reader->GetSize();
}

int DataProvider::GetFrameCount() const
{
    if (!HasReader(m_reader))
        return 0;
    return m_reader->GetFrameCount();
}

glm::vec3 DataProvider::GetVoxelDimensions(std::string unit)
{
    if (!HasReader(m_reader))
        return glm::vec3(0.0f);
    return m_reader->GetVoxelDimensions(std::move(unit));
}

glm::vec3 DataProvider::GetVoxelDimensions()
{
    if (!HasReader(m_reader))
        return glm::vec3(0.0f);
    return m_reader->GetVoxelDimensions();
}

ProjectIO::DataType DataProvider::GetDataType() const
{
    if (!HasReader(m_reader))
        return ProjectIO::UINT8;
    return m_reader->GetDataType();
}

ProjectIO::Channels DataProvider::GetChannelsCount() const
{
    if (!HasReader(m_reader))
        return ProjectIO::SingleChannel;
    return m_reader->GetChannelsCount();
}

bool DataProvider::HasSupportOfArbitraryReads() const
{
    if (!HasReader(m_reader))
        return false;
    return m_reader->HasSupportOfArbitraryReads();
}

uint64_t DataProvider::GetBytesPerVoxel() const
{
    if (!HasReader(m_reader))
        return 0;
    return m_reader->GetBytesPerVoxel();
}

uint64_t DataProvider::GetDataSizeForBlock(glm::ivec3 size) const
{
    if (!HasReader(m_reader))
        return 0;
    return m_reader->GetDataSizeForBlock(size);
}

int DataProvider::GetResolutionLayersCount() const
{
    if (!HasReader(m_reader))
        return 0;
    return m_reader->GetResolutionLayersCount();
}

float DataProvider::GetSampleMagnitude() const
{
    if (!HasReader(m_reader))
        return 0.0f;
    return m_reader->GetSampleMagnitude();
}

void DataProvider::SetSampleMagnitude(float magnitude)
{
    if (!HasReader(m_reader))
        return;
    m_reader->SetSampleMagnitude(magnitude);
}

void DataProvider::SetStitchMode(bool stitch)
{
    if (!HasReader(m_reader))
        return;
    m_reader->SetStitchMode(stitch);
}

std::vector<std::string> DataProvider::GetChannelNames()
{
    if (!HasReader(m_reader))
        return {};
    return m_reader->GetChannelNames();
}

std::vector<int> DataProvider::GetIncludedChannels() const
{
    if (!HasReader(m_reader))
        return {};
    return m_reader->GetIncludedChannels();
}

void DataProvider::SetIncludedChannels(const std::vector<int>& channels)
{
    if (!HasReader(m_reader))
        return;
    m_reader->SetIncludedChannels(channels);
}

int DataProvider::GetVolumeCount() const
{
    if (!HasReader(m_reader))
        return 0;
    return m_reader->GetVolumeCount();
}

glm::mat4 DataProvider::GetNIfTIAffine()
{
    if (!HasReader(m_reader))
        return glm::mat4(0.0f);
    return m_reader->GetNIfTIAffine();
}

int64_t DataProvider::GetSampleOffset() const
{
    const auto* signedSource = dynamic_cast<const SignedSampleSource*>(m_reader.get());
    return signedSource != nullptr ? signedSource->GetSampleOffset() : 0;
}

glm::vec4 DataProvider::GetDCMBiasAndScale()
{
    if (!HasReader(m_reader))
        return glm::vec4(0.0f);
    return m_reader->GetDCMBiasAndScale();
}

std::vector<IReader::VolumeInfo> DataProvider::GetVolumeInfo() const
{
    if (!HasReader(m_reader))
        return {};
    return m_reader->GetVolumeInfo();
}

void DataProvider::SetSelectedVolume(int volume)
{
    if (!HasReader(m_reader))
        return;
    m_reader->SetSelectedVolume(volume);
}

std::string DataProvider::GetWindowString() const
{
    if (!HasReader(m_reader))
        return std::string();
    return m_reader->GetWindowString();
}

std::string DataProvider::GetContrastString() const
{
    if (!HasReader(m_reader))
        return std::string();
    return m_reader->GetContrastString();
}

HDF5Reader* DataProvider::GetNativeHDF5Reader()
{
    if (!HasReader(m_reader))
        return nullptr;
    return m_reader->GetNativeHDF5Reader();
}

std::string DataProvider::GetVoxelUnit() const
{
    if (!HasReader(m_reader))
        return std::string();
    return m_reader->GetVoxelUnit();
}

IReader::OpticalModel DataProvider::GetDefaultOpticalModel() const
{
    if (!HasReader(m_reader))
        return DEFAULT;
    return m_reader->GetDefaultOpticalModel();
}

Raster DataProvider::ReadBlockAtResolution(const glm::ivec3& offset, const glm::ivec3& size, int frame, int level)
{
    if (!HasReader(m_reader))
        return Raster();
    return m_reader->ReadBlock(offset, size, frame, level);
}

glm::vec3 DataProvider::GetVoxelDimensions() const
{
    if (!HasReader(m_reader))
        return glm::vec3(0.0f);
    return m_reader->GetVoxelDimensions();
}
