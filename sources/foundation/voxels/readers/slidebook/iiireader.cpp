#include "foundation/voxels/readers/slidebook/iiireader.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/voxels/readers/channelrasters.h"
#include "foundation/voxels/readers/headertext.h"
#include "logging/logging.h"
#include "platform/sdklibrary/sdklibrary.h"
#include "platform/slidebooksdk/slidebooksdk.h"

namespace
{
// A text of the library: its length first, then exactly that many
// characters.
template <typename Read>
std::string ReadText(Read read)
{
    const int length = read(nullptr);
    if (length <= 0)
        return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    read(&text[0]);
    return text;
}

// The display value x (0 to 65535) on the window scale -4 to 0:
// ln(x / 65535 * (1 - e^-4) + e^-4), in single precision.
float WindowValue(uint16_t x)
{
    const float reciprocal = 1.0f / 65535.0f;
    const float scaled = static_cast<float>(x) * reciprocal;
    const float stretched = static_cast<float>(scaled * 0.9816843611112658);
    const float shifted = static_cast<float>(stretched + 0.01831563888873418);
    return std::log(shifted);
}

std::string Formatted(float value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
    return text;
}
} // namespace

IIIReader::IIIReader() = default;

IIIReader::~IIIReader()
{
    if (m_file != nullptr && m_file->IsFileOpen())
        m_file->CloseFile();
}

void IIIReader::OpenFile(const std::string& path)
{
    std::string why;
    const SlideBookSdk::NewSBReadFile create = SlideBookSdk::Load(why);
    if (create == nullptr)
    {
        Platform::ReportSdkMissing(why);
        return;
    }
    if (m_file != nullptr && m_file->IsFileOpen())
        m_file->CloseFile();
    m_file = create(path.c_str(), 0);
    if (!IsOpen())
        ReportUnreadable("SlideBook", path, "the maker's library does not open it");
}

bool IIIReader::IsOpen() const
{
    return m_file != nullptr && m_file->IsFileOpen();
}

glm::ivec3 IIIReader::GetSize() const
{
    if (m_file == nullptr)
        return glm::ivec3(0);
    return glm::ivec3(m_file->GetCaptureWidth(m_selected), m_file->GetCaptureHeight(m_selected),
                      m_file->GetCapturePlaneCount(m_selected));
}

int IIIReader::GetFrameCount() const
{
    return m_file != nullptr ? m_file->GetCaptureTimepointCount(m_selected) : 0;
}

glm::vec3 IIIReader::GetVoxelDimensions()
{
    glm::vec3 size(0.0f);
    if (m_file != nullptr)
        m_file->GetCaptureVoxelSize(m_selected, &size.x, &size.y, &size.z);
    return size;
}

ProjectIO::Channels IIIReader::GetChannelsCount() const
{
    return static_cast<ProjectIO::Channels>(m_file != nullptr ? m_file->GetCaptureChannelCount(m_selected) : 0);
}

std::vector<std::string> IIIReader::GetChannelNames()
{
    std::vector<std::string> names;
    if (m_file == nullptr)
        return names;
    const int channels = m_file->GetCaptureChannelCount(m_selected);
    for (int c = 0; c < channels; ++c)
        names.push_back(ReadText([&](char* text) { return m_file->GetCaptureChannelName(text, m_selected, c); }));
    return names;
}

int IIIReader::GetVolumeCount() const
{
    return m_file != nullptr ? m_file->GetCaptureCount() : 0;
}

std::vector<IReader::VolumeInfo> IIIReader::GetVolumeInfo() const
{
    std::vector<VolumeInfo> volumes;
    if (m_file == nullptr)
        return volumes;
    const int captures = m_file->GetCaptureCount();
    for (int i = 0; i < captures; ++i)
    {
        VolumeInfo info;
        info.name = ReadText([&](char* text) { return m_file->GetCaptureName(text, i); });
        info.comments = ReadText([&](char* text) { return m_file->GetCaptureComments(text, i); });
        info.date = ReadText([&](char* text) { return m_file->GetCaptureDate(text, i); });
        info.channelCount = std::to_string(m_file->GetCaptureChannelCount(i));
        info.dimensions = std::to_string(m_file->GetCaptureWidth(i)) + " x " +
                          std::to_string(m_file->GetCaptureHeight(i)) + " x " +
                          std::to_string(m_file->GetCapturePlaneCount(i));
        volumes.push_back(info);
    }
    return volumes;
}

void IIIReader::SetSelectedVolume(int volume)
{
    m_selected = volume;
    m_windowString.clear();
    m_contrastString.clear();
    if (m_file == nullptr)
        return;
    const int channels = m_file->GetCaptureChannelCount(volume);
    for (int c = 0; c < channels; ++c)
    {
        const float low = WindowValue(m_file->GetCaptureDisplayLow(volume, c));
        const float high = WindowValue(m_file->GetCaptureDisplayHigh(volume, c));
        m_windowString += (m_windowString.empty() ? "" : " ") + Formatted(low) + " " + Formatted(high);
        m_contrastString +=
            (m_contrastString.empty() ? "" : " ") + Formatted(m_file->GetCaptureChannelContrast(volume, c));
    }
}

Raster IIIReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    if (m_file == nullptr)
        return Raster();
    const int s = m_selected;
    const int channels = m_file->GetCaptureChannelCount(s);
    const int width = m_file->GetCaptureWidth(s);
    const int height = m_file->GetCaptureHeight(s);
    const int positions = m_file->GetCapturePositionCount(s);
    if (channels < 1 || channels > 4 || width <= 0 || height <= 0 || size.z <= 0 || offset.z < 0 ||
        offset.z + size.z > 65536)
        return Raster();
    std::vector<Raster> rasters;
    for (int c = 0; c < channels; ++c)
        rasters.push_back(Raster::ConstructEmpty(Raster::R16, glm::ivec3(width, height, size.z)));
    std::vector<uint16_t> plane(static_cast<size_t>(width) * static_cast<size_t>(height));
    const size_t rowBytes = static_cast<size_t>(width) * sizeof(uint16_t);
    // Later positions overwrite earlier ones: the block holds the last one.
    for (int p = 0; p < positions; ++p)
        for (int c = 0; c < channels; ++c)
            for (int z = offset.z; z < offset.z + size.z; ++z)
            {
                if (!m_file->ReadImagePlaneBuf(plane.data(), s, p, frame, static_cast<uint16_t>(z), c))
                {
                    Print(PRINT_ERROR, "ReadImagePlaneBuf unexpectedly failed. (capture %d, position %d, time point "
                                       "%d, plane %d, channel %d)",
                          s, p, frame, z, c);
                    return Raster();
                }
                for (int y = 0; y < height; ++y)
                    std::memcpy(rasters[static_cast<size_t>(c)].GetScanLinePtr(y, z - offset.z),
                                plane.data() + static_cast<size_t>(y) * static_cast<size_t>(width), rowBytes);
            }
    return CombineChannelRasters(rasters);
}

DataProvider Open3i(const std::string& path)
{
    auto reader = std::make_shared<IIIReader>();
    reader->OpenFile(path);
    return DataProvider(reader);
}
