#include "foundation/voxels/readers/nd2/nd2reader.h"

#include <cstring>
#include <limits>
#include <memory>

#include <json/value.h>

#include "foundation/voxels/readers/headertext.h"
#include "logging/logging.h"
#include "misc/jsontext.h"
#include "platform/nd2sdk/nd2sdk.h"
#include "platform/sdklibrary/sdklibrary.h"

namespace
{
// The text's JSON value; a text that does not parse gives the null value,
// whose members read as 0.
Json::Value ParseText(const char* text)
{
    Json::Value value;
    if (text != nullptr)
        ParseJson(text, value);
    return value;
}

// The values one file opens with, set on the reader only once all are read.
struct Opened
{
    Json::Value attributes;
    Json::Value metadata;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerComponent = 0;
    int32_t componentCount = 0;
    bool hasVoxelSize = false;
    glm::vec3 voxelSize{0.0f};
};

// Reads the numbers the reader needs; false with the name of the first
// value that is not a number of its kind.
bool ReadValues(Opened& opened, std::string& wrong)
{
    auto whole = [&](const char* name, int32_t& value) {
        const Json::Value& field =
            opened.attributes.isObject() ? opened.attributes[name] : Json::Value::nullSingleton();
        if (field.isNull())
            return value = 0, true;
        if (!field.isInt())
            return wrong = name, false;
        value = field.asInt();
        return true;
    };
    if (!whole("widthPx", opened.width) || !whole("heightPx", opened.height) ||
        !whole("bitsPerComponentInMemory", opened.bitsPerComponent) || !whole("componentCount", opened.componentCount))
        return false;
    const Json::Value& metadata = opened.metadata;
    if (metadata.isObject() && metadata["channels"].isArray() && metadata["channels"][0].isObject() &&
        metadata["channels"][0].isMember("volume"))
    {
        const Json::Value& volume = metadata["channels"][0]["volume"];
        const Json::Value& calibration = volume.isObject() ? volume["axesCalibration"] : Json::Value::nullSingleton();
        for (Json::ArrayIndex axis = 0; axis < 3; ++axis)
        {
            const Json::Value& value = calibration.isArray() ? calibration[axis] : Json::Value::nullSingleton();
            if (!value.isNull() && !value.isNumeric())
                return wrong = "axesCalibration", false;
            opened.voxelSize[static_cast<int>(axis)] = value.isNull() ? 0.0f : value.asFloat();
        }
        opened.hasVoxelSize = true;
    }
    return true;
}

uint64_t RoundUpTo4(uint64_t bytes)
{
    return (bytes + 3) / 4 * 4;
}
} // namespace

Nd2Reader::Nd2Reader() = default;

Nd2Reader::~Nd2Reader()
{
    Close();
}

void Nd2Reader::Close()
{
    if (m_file == nullptr)
        return;
    m_sdk->Lim_FileClose(m_file);
    m_file = nullptr;
}

void Nd2Reader::OpenFile(const std::string& path)
{
    Close();
    std::string why;
    const Nd2Sdk::Api* sdk = Nd2Sdk::Load(why);
    if (sdk == nullptr)
    {
        Platform::ReportSdkMissing(why);
        return;
    }
    void* file = sdk->Lim_FileOpenForReadUtf8(path.c_str());
    if (file == nullptr)
    {
        ReportUnreadable("ND2", path, "the maker's library does not open it");
        return;
    }

    Opened opened;
    char* attributes = sdk->Lim_FileGetAttributes(file);
    opened.attributes = ParseText(attributes);
    if (attributes != nullptr)
        sdk->Lim_FileFreeString(attributes);
    char* metadata = sdk->Lim_FileGetMetadata(file);
    opened.metadata = ParseText(metadata);
    sdk->Lim_FileFreeString(metadata);
    std::string wrong;
    if (!ReadValues(opened, wrong))
    {
        ReportUnreadable("ND2", path, "its " + wrong + " is not a number of the kind it must be");
        sdk->Lim_FileClose(file);
        return;
    }
    if (opened.width <= 0 || opened.height <= 0)
    {
        ReportUnreadable("ND2", path,
                         "its image of " + std::to_string(opened.width) + " x " + std::to_string(opened.height) +
                             " pixels has no size");
        sdk->Lim_FileClose(file);
        return;
    }

    // The loops: sizes of the time and Z-stack loops and which comes first.
    int32_t depth = 1;
    bool hasTime = false;
    int32_t frameCount = 0;
    bool timeBeforeZ = true;
    bool zSeen = false;
    const uint32_t coordinates = sdk->Lim_FileGetCoordSize(file);
    for (uint32_t c = 0; c < coordinates; ++c)
    {
        char type[Nd2Sdk::k_typeNameSize] = {};
        const uint32_t loopSize =
            sdk->Lim_FileGetCoordInfo(file, c, type, static_cast<int32_t>(Nd2Sdk::k_typeNameSize));
        type[Nd2Sdk::k_typeNameSize - 1] = '\0';
        const bool time = std::strcmp(type, "TimeLoop") == 0;
        const bool z = std::strcmp(type, "ZStackLoop") == 0;
        if ((time || z) && loopSize > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        {
            ReportUnreadable("ND2", path,
                             std::string("it has a ") + type + " of " + std::to_string(loopSize) +
                                 " planes, more than can be read");
            sdk->Lim_FileClose(file);
            return;
        }
        if (time)
        {
            hasTime = true;
            frameCount = static_cast<int32_t>(loopSize);
            timeBeforeZ = !zSeen;
        }
        else if (z)
        {
            depth = static_cast<int32_t>(loopSize);
            zSeen = true;
        }
    }

    m_file = file;
    m_sdk = sdk;
    m_attributes = opened.attributes;
    m_metadata = opened.metadata;
    m_width = opened.width;
    m_height = opened.height;
    m_bitsPerComponent = opened.bitsPerComponent;
    m_componentCount = opened.componentCount;
    if (opened.hasVoxelSize)
        m_voxelSize = opened.voxelSize;
    m_depth = depth;
    if (hasTime)
    {
        m_frameCount = frameCount;
        m_timeBeforeZ = timeBeforeZ;
    }
}

ProjectIO::DataType Nd2Reader::GetDataType() const
{
    switch (m_bitsPerComponent)
    {
        case 8: return ProjectIO::UINT8;
        case 32: return ProjectIO::FLOAT;
        default: return ProjectIO::UINT16;
    }
}

ProjectIO::Channels Nd2Reader::GetChannelsCount() const
{
    return m_componentCount >= 2 && m_componentCount <= 4 ? static_cast<ProjectIO::Channels>(m_componentCount)
                                                          : ProjectIO::SingleChannel;
}

Raster Nd2Reader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    std::lock_guard<std::mutex> lock(m_readLock);
    if (m_file == nullptr)
        return Raster();
    const Nd2Sdk::Api* sdk = m_sdk;
    const glm::ivec3 extent = GetSize();
    if (glm::any(glm::lessThan(offset, glm::ivec3(0))) || glm::any(glm::lessThan(size, glm::ivec3(1))) ||
        glm::any(glm::greaterThan(glm::i64vec3(offset) + glm::i64vec3(size), glm::i64vec3(extent))) || frame < 0 ||
        frame >= m_frameCount)
    {
        Print(PRINT_WARNING, "ND2 block (%d, %d, %d) + (%d, %d, %d) of frame %d lies outside the image", offset.x,
              offset.y, offset.z, size.x, size.y, size.z, frame);
        return Raster();
    }
    const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(GetDataType(), GetChannelsCount());
    Raster raster = Raster::ConstructEmpty(type, size);
    const uint64_t voxelBytes = raster.GetBytesPerVoxel();
    const uint64_t pictureRow = RoundUpTo4(static_cast<uint64_t>(m_width) * voxelBytes);

    Nd2Sdk::Picture picture{};
    sdk->Lim_InitPicture(&picture, static_cast<uint32_t>(m_width), static_cast<uint32_t>(m_height),
                         static_cast<uint32_t>(m_bitsPerComponent), static_cast<uint32_t>(m_componentCount));
    if (picture.data == nullptr || picture.size < pictureRow * static_cast<uint64_t>(m_height))
    {
        Print(PRINT_WARNING, "The ND2 library gave no buffer for a %d x %d plane", m_width, m_height);
        sdk->Lim_DestroyPicture(&picture);
        return Raster();
    }
    const int64_t zStride = m_timeBeforeZ ? 1 : m_frameCount;
    const int64_t frameStride = m_timeBeforeZ ? m_depth : 1;
    for (int z = offset.z; z < offset.z + size.z; ++z)
    {
        const int64_t sequence = z * zStride + frame * frameStride;
        if (sequence > std::numeric_limits<uint32_t>::max() ||
            sdk->Lim_FileGetImageData(m_file, static_cast<uint32_t>(sequence), &picture) != Nd2Sdk::k_success)
        {
            Print(PRINT_WARNING, "The ND2 library did not deliver the plane of sequence index %lld",
                  static_cast<long long>(sequence));
            sdk->Lim_DestroyPicture(&picture);
            return Raster();
        }
        const unsigned char* samples = static_cast<const unsigned char*>(picture.data);
        for (int y = offset.y; y < offset.y + size.y; ++y)
            std::memcpy(raster.GetScanLinePtr(y - offset.y, z - offset.z),
                        samples + static_cast<uint64_t>(y) * pictureRow + static_cast<uint64_t>(offset.x) * voxelBytes,
                        static_cast<size_t>(size.x) * voxelBytes);
    }
    sdk->Lim_DestroyPicture(&picture);
    return raster;
}

DataProvider OpenNd2(const std::string& path)
{
    auto reader = std::make_shared<Nd2Reader>();
    reader->OpenFile(path);
    return DataProvider(reader);
}
