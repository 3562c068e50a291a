#include "foundation/voxels/readers/olympus/olympusreader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/voxels/readers/headertext.h"
#include "logging/logging.h"
#include "platform/sdklibrary/sdklibrary.h"

using namespace Olympus;

int32_t OlympusReader::s_instanceCount = 0;

namespace
{
const AxisInfo* FindAxis(const Axes& axes, const char16_t* name)
{
    const auto found = axes.find(name);
    return found == axes.end() ? nullptr : &found->second;
}

bool Has(const Axes& axes, const char16_t* name)
{
    return FindAxis(axes, name) != nullptr;
}

bool Uses(const Axes& axes, const char16_t* name)
{
    const AxisInfo* axis = FindAxis(axes, name);
    return axis != nullptr && axis->maxSize != 0;
}

int32_t SizeOr1(const Axes& axes, const char16_t* name)
{
    const AxisInfo* axis = FindAxis(axes, name);
    return axis != nullptr ? axis->maxSize : 1;
}

// The axis positions of lambda index k, plane z and frame t by the area's
// regions and axes; in the one case that has no rule the positions stay.
void BuildPositions(const RoiList& rois, const Axes& axes, int k, int z, int t, std::vector<AxisPosition>& positions)
{
    const AxisPosition time{OlympusSdk::k_axisTime, t};
    const AxisPosition plane{OlympusSdk::k_axisZ, z};
    const AxisPosition lambda{OlympusSdk::k_axisLambda, k};
    const bool line = HasLineRoi(rois);
    if (HasPointRoi(rois) || HasMultiPointRoi(rois))
        positions = {time};
    else if (HasMappingRoi(rois))
        positions = Has(axes, u"ZSTACK") ? std::vector<AxisPosition>{plane, time} : std::vector<AxisPosition>{time};
    else if (!line && Uses(axes, u"LAMBDA"))
    {
        positions = {lambda};
        if (Uses(axes, u"ZSTACK"))
            positions.push_back(plane);
        if (Uses(axes, u"TIMELAPSE"))
            positions.push_back(time);
    }
    else if (!line && Uses(axes, u"ZSTACK"))
    {
        positions = {plane};
        if (Uses(axes, u"TIMELAPSE"))
            positions.push_back(time);
    }
    else if (!line)
        positions = {time};
    else if (!Has(axes, u"LAMBDA") && Has(axes, u"ZSTACK"))
    {
        positions = {plane};
        if (Has(axes, u"TIMELAPSE"))
            positions.push_back(time);
    }
    else if (!Has(axes, u"LAMBDA") && !Has(axes, u"ZSTACK") && Has(axes, u"TIMELAPSE"))
        positions = {time};
}
} // namespace

OlympusReader::OlympusReader()
{
    std::string why;
    m_sdk = OlympusSdk::Load(why);
    if (m_sdk == nullptr)
        return;
    if (s_instanceCount == 0)
        m_sdk->Initialize(0);
    ++s_instanceCount;
}

OlympusReader::~OlympusReader()
{
    if (m_sdk == nullptr)
        return;
    CloseAccessor();
    if (s_instanceCount-- == 1)
        m_sdk->Terminate();
}

void OlympusReader::CloseAccessor()
{
    if (m_sdk == nullptr)
        return;
    if (m_file != nullptr)
        m_sdk->Close(m_accessor, m_file);
    m_file = nullptr;
    if (m_accessor != nullptr)
    {
        m_sdk->Disconnect(m_accessor);
        m_sdk->ReleaseAccessor(&m_accessor);
    }
    m_accessor = nullptr;
}

void OlympusReader::OpenFile(const std::string& path)
{
    if (m_sdk == nullptr)
    {
        std::string why;
        OlympusSdk::Load(why);
        Platform::ReportSdkMissing(why);
        return;
    }
    CloseAccessor();
    const std::u16string wide = Widen(path);
    m_sdk->GetAccessor(wide.c_str(), &m_accessor);
    if (m_accessor == nullptr)
    {
        ReportUnreadable("Olympus", path, "the maker's library has no reader for it");
        return;
    }
    m_sdk->Connect(m_accessor);
    if (m_sdk->Open(m_accessor, wide.c_str(), 0, &m_file) != OlympusSdk::k_success)
        m_file = nullptr;
    if (m_file == nullptr)
    {
        ReportUnreadable("Olympus", path, "the maker's library does not open it");
        return;
    }
    // A file read without a choice of channels shows its first four.
    ChannelInfo channels;
    ReadFirstArea(nullptr, &channels, nullptr);
    std::vector<int> included;
    for (int c = 0; c < std::min(channels.GetEnabledChannelCount(), 4); ++c)
        included.push_back(c);
    SetIncludedChannels(included);
}

void OlympusReader::ReadFirstArea(Axes* axes, ChannelInfo* channels, std::pair<int32_t, int32_t>* size) const
{
    if (m_sdk == nullptr || m_file == nullptr)
        return;
    OlympusSdk::Group group = nullptr;
    OlympusSdk::Area area = nullptr;
    if (m_sdk->GetGroup(m_accessor, m_file, 0, &group) == OlympusSdk::k_success && group != nullptr)
    {
        if (m_sdk->GetArea(m_accessor, group, 0, 0, &area) == OlympusSdk::k_success && area != nullptr)
        {
            if (axes != nullptr)
                *axes = ReadAxes(*m_sdk, m_accessor, area);
            if (channels != nullptr)
                *channels = ReadChannelInfo(*m_sdk, m_accessor, area);
            if (size != nullptr)
                *size = ReadImageSize(*m_sdk, m_accessor, area);
            m_sdk->ReleaseArea(m_accessor, area);
        }
        m_sdk->ReleaseGroup(m_accessor, group);
    }
}

glm::ivec3 OlympusReader::GetSize() const
{
    Axes axes;
    std::pair<int32_t, int32_t> size{0, 0};
    ReadFirstArea(&axes, nullptr, &size);
    if (m_file == nullptr)
        return glm::ivec3(0);
    return glm::ivec3(size.first, size.second, SizeOr1(axes, u"ZSTACK"));
}

int OlympusReader::GetFrameCount() const
{
    Axes axes;
    ReadFirstArea(&axes, nullptr, nullptr);
    return SizeOr1(axes, u"TIMELAPSE");
}

ProjectIO::DataType OlympusReader::GetDataType() const
{
    ChannelInfo channels;
    ReadFirstArea(nullptr, &channels, nullptr);
    switch (channels.GetDepthAt(0))
    {
        case 1: return ProjectIO::UINT8;
        case 2: return ProjectIO::UINT16;
        case 4: return ProjectIO::UINT32;
        default: return ProjectIO::FLOAT;
    }
}

ProjectIO::Channels OlympusReader::GetChannelsCount() const
{
    int count = m_includedChannelCount;
    if (count <= 0)
    {
        ChannelInfo channels;
        ReadFirstArea(nullptr, &channels, nullptr);
        count = channels.GetEnabledChannelCount();
    }
    // A project holds at most four channels.
    return static_cast<ProjectIO::Channels>(std::clamp(count, 1, 4));
}

std::vector<std::string> OlympusReader::GetChannelNames()
{
    ChannelInfo channels;
    ReadFirstArea(nullptr, &channels, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < channels.GetEnabledChannelCount(); ++i)
        names.push_back(Narrow(channels.GetChannelNameAt(i)));
    return names;
}

void OlympusReader::SetIncludedChannels(const std::vector<int>& channels)
{
    m_includedChannels = channels;
    m_includedChannelCount = static_cast<int32_t>(channels.size());
}

Raster OlympusReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    std::lock_guard<std::mutex> lock(m_readLock);
    if (m_sdk == nullptr || m_file == nullptr || glm::any(glm::lessThan(offset, glm::ivec3(0))) ||
        glm::any(glm::lessThan(size, glm::ivec3(1))))
        return Raster();
    const ProjectIO::Channels channelCount = GetChannelsCount();
    const int outputs = static_cast<int>(channelCount);
    const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(GetDataType(), channelCount);
    Raster raster = Raster::ConstructEmpty(type, size);
    const uint64_t voxelBytes = raster.GetBytesPerVoxel();
    const uint64_t sampleBytes = voxelBytes / static_cast<uint64_t>(outputs);
    const glm::ivec3 full = GetSize();
    const int64_t w = std::min<int64_t>(size.x, static_cast<int64_t>(full.x) - offset.x);
    const int64_t h = std::min<int64_t>(size.y, static_cast<int64_t>(full.y) - offset.y);
    if (w <= 0 || h <= 0)
        return raster;
    const OlympusSdk::Api& sdk = *m_sdk;

    int32_t groups = 0;
    sdk.GetNumOfGroups(m_accessor, m_file, &groups);
    for (int32_t g = 0; g < groups; ++g)
    {
        OlympusSdk::Group group = nullptr;
        if (sdk.GetGroup(m_accessor, m_file, g, &group) != OlympusSdk::k_success || group == nullptr)
            continue;
        int32_t levels = 0;
        sdk.GetNumOfLevels(m_accessor, group, &levels);
        bool failed = false;
        for (int32_t level = 0; level < levels && !failed; ++level)
        {
            int32_t areas = 0;
            sdk.GetNumOfArea(m_accessor, group, level, &areas);
            for (int32_t a = 0; a < areas && !failed; ++a)
            {
                OlympusSdk::Area area = nullptr;
                if (sdk.GetArea(m_accessor, group, level, a, &area) != OlympusSdk::k_success || area == nullptr)
                    continue;
                const RoiList rois = ReadRoiList(sdk, m_accessor, area, u"ImagingROIList", u"ImagingROIInfo");
                const Axes axes = ReadAxes(sdk, m_accessor, area);
                const ChannelInfo channels = ReadChannelInfo(sdk, m_accessor, area);
                std::vector<AxisPosition> positions;
                const int32_t lambdas = SizeOr1(axes, u"LAMBDA");
                const int32_t planes = SizeOr1(axes, u"ZSTACK");
                for (int32_t k = 0; k < lambdas && !failed; ++k)
                    for (int z = offset.z; z < offset.z + size.z && z < planes && !failed; ++z)
                    {
                        BuildPositions(rois, axes, k, z, frame, positions);
                        int n = 0;
                        for (int l = 0; l < channels.GetEnabledChannelCount() && n < outputs && !failed; ++l)
                        {
                            if (std::find(m_includedChannels.begin(), m_includedChannels.end(), l) ==
                                m_includedChannels.end())
                                continue;
                            for (int j = 0; j < channels.GetImageChannelIdCount(l) && !failed; ++j)
                            {
                                FrameManager image(sdk, m_accessor, area, channels.GetImageChannelId(l, j),
                                                   positions.data(), static_cast<int>(positions.size()));
                                if (image.IsEmpty())
                                    continue;
                                const uint8_t* samples = image.GetBody(offset.x, offset.y, w, h);
                                const uint64_t rowBytes = static_cast<uint64_t>(w) * sampleBytes;
                                if (samples == nullptr || image.GetBodySize() < rowBytes * static_cast<uint64_t>(h))
                                {
                                    Print(PRINT_WARNING,
                                          "The Olympus library did not deliver the samples of channel %d, plane %d, "
                                          "frame %d",
                                          l, z, frame);
                                    failed = true;
                                    break;
                                }
                                for (int64_t r = 0; r < h; ++r)
                                {
                                    unsigned char* row = raster.GetScanLinePtr(static_cast<int>(r), z - offset.z);
                                    const uint8_t* source = samples + static_cast<uint64_t>(r) * rowBytes;
                                    for (int64_t x = 0; x < w; ++x)
                                        std::memcpy(row + static_cast<uint64_t>(x) * voxelBytes +
                                                        static_cast<uint64_t>(n) * sampleBytes,
                                                    source + static_cast<uint64_t>(x) * sampleBytes, sampleBytes);
                                }
                            }
                            ++n;
                        }
                    }
                sdk.ReleaseArea(m_accessor, area);
            }
        }
        sdk.ReleaseGroup(m_accessor, group);
        if (failed)
            return Raster();
    }
    return raster;
}

DataProvider OpenOlympus(const std::string& path)
{
    auto reader = std::make_shared<OlympusReader>();
    reader->OpenFile(path);
    return DataProvider(reader);
}
