#include "foundation/voxels/readers/lif/lifreader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <pugixml.hpp>

#include "foundation/voxels/readers/channelrasters.h"
#include "foundation/voxels/readers/xmlsearch/xmlsearch.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
const char* const kLIFReaderSourceName = "foundation/voxels/readers/lif/lifreader";
constexpr uint32_t kTestValue = 112;
// Bytes a plane read takes at once.
constexpr uint64_t kReadChunk = 8ull << 20;

void LogError(const std::string& text)
{
    Print(PRINT_ERROR, "%s", text.c_str());
    PrintFunc("File:%s\nline:%d\n", kLIFReaderSourceName, __LINE__);
}

std::vector<pugi::xml_node> ChildElements(const pugi::xml_node& node)
{
    std::vector<pugi::xml_node> children;
    for (const pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element)
            children.push_back(child);
    return children;
}

// a * b + c, false when it does not fit 64 bits.
bool MulAdd(uint64_t a, uint64_t b, uint64_t c, uint64_t& result)
{
    return !__builtin_mul_overflow(a, b, &result) && !__builtin_add_overflow(result, c, &result);
}
} // namespace

LIFReader::LIFReader() = default;
LIFReader::~LIFReader() = default;

void LIFReader::Refuse(const std::string& why)
{
    m_openError = why;
    m_open = false;
    LogError(why);
}

void LIFReader::OpenFile(const std::string& path)
{
    m_open = false;
    m_openError.clear();
    m_memoryBlocks.clear();
    m_file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    if (!m_file.Valid())
    {
        LogError("ERROR: Could not open specified LIF file");
        m_openError = "cannot open " + path;
        return;
    }
    uint32_t test = 0, length = 0;
    if (!m_file.ReadUInt(test) || !m_file.ReadUInt(length))
        return Refuse("The LIF file is cut short in its header.");
    if (test != kTestValue)
        LogError("Incorrect test byte read before header of LIF file. Metadata is not guaranteed.");
    const uint64_t fileSize = m_file.GetSize();
    if (length < 5 || 8 + static_cast<uint64_t>(length) > fileSize)
        return Refuse("The LIF file's description (" + std::to_string(length) + " bytes) does not fit in the file.");
    std::vector<char> xml(length - 5);
    m_file.Seek(13);
    if (!m_file.Read(xml.data(), xml.size()))
        return Refuse("The LIF file is cut short in its description.");
    pugi::xml_document document;
    document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);

    m_headerVersion = XmlSearch::FindElement(document, "LMSDataContainerHeader").attribute("Version").as_int(0);
    if (m_headerVersion != 1 && m_headerVersion != 2)
        return Refuse("The LIF file's header version is " + std::to_string(m_headerVersion) +
                      "; only versions 1 and 2 can be read.");

    const std::vector<pugi::xml_node> channels = ChildElements(XmlSearch::FindElement(document, "Channels"));
    if (channels.empty())
        return Refuse("The LIF file describes no channels.");
    m_channelCount = static_cast<int32_t>(std::min<size_t>(channels.size(), 4));
    const int bits = channels.back().attribute("Resolution").as_int(0);
    m_dataType = bits <= 8 ? ProjectIO::UINT8 : bits <= 16 ? ProjectIO::UINT16 : ProjectIO::UINT32;

    const std::vector<pugi::xml_node> dimensions = ChildElements(XmlSearch::FindElement(document, "Dimensions"));
    m_size = glm::ivec3(0);
    m_voxelSize = glm::vec3(0.0f);
    // Leica writes lengths in metres and says so in "Unit".
    m_voxelUnit = dimensions.empty() ? std::string() : dimensions[0].attribute("Unit").value();
    if (m_voxelUnit.empty())
        m_voxelUnit = "m";
    for (size_t axis = 0; axis < 3 && axis < dimensions.size(); ++axis)
    {
        const int count = dimensions[axis].attribute("NumberOfElements").as_int(0);
        m_size[static_cast<int>(axis)] = count;
        const float length = static_cast<float>(std::fabs(XmlSearch::ParseDouble(dimensions[axis].attribute("Length").value())));
        m_voxelSize[static_cast<int>(axis)] = count > 0 ? length / static_cast<float>(count) : 0.0f;
    }
    if (glm::any(glm::lessThanEqual(m_size, glm::ivec3(0))))
        return Refuse("The LIF file's image has no size along " + std::string(m_size.x <= 0 ? "x" : m_size.y <= 0 ? "y" : "z") +
                      " (" + std::to_string(dimensions.size()) + " dimensions described).");
    m_frameCount = std::max<int32_t>(
        1, static_cast<int32_t>(ChildElements(XmlSearch::FindElement(document, "TimeStampList")).size()));

    const uint64_t sampleBytes = Raster::GetBytesPerVoxel(
        ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel));
    bool described = dimensions.size() >= 3;
    for (size_t axis = 0; axis < 3 && axis < dimensions.size(); ++axis)
        described = described && dimensions[axis].attribute("BytesInc");
    for (int c = 0; c < m_channelCount; ++c)
        described = described && channels[static_cast<size_t>(c)].attribute("BytesInc");
    m_channelOffsets.clear();
    if (described)
    {
        for (int c = 0; c < m_channelCount; ++c)
            m_channelOffsets.push_back(channels[static_cast<size_t>(c)].attribute("BytesInc").as_ullong(0));
        m_steps = glm::u64vec3(dimensions[0].attribute("BytesInc").as_ullong(0),
                               dimensions[1].attribute("BytesInc").as_ullong(0),
                               dimensions[2].attribute("BytesInc").as_ullong(0));
    }
    else
    {
        // Every channel of the file has its plane at each z, one after another.
        const uint64_t plane = sampleBytes * static_cast<uint64_t>(m_size.x) * static_cast<uint64_t>(m_size.y);
        for (int c = 0; c < m_channelCount; ++c)
            m_channelOffsets.push_back(plane * static_cast<uint64_t>(c));
        m_steps = glm::u64vec3(sampleBytes, sampleBytes * static_cast<uint64_t>(m_size.x), plane * channels.size());
    }
    MapImageBlocks(8 + static_cast<uint64_t>(length));
    m_open = true;
}

void LIFReader::MapImageBlocks(uint64_t position)
{
    const uint64_t fileSize = m_file.GetSize();
    int32_t index = 0;
    while (position < fileSize)
    {
        m_file.Seek(position);
        uint32_t test = 0, descriptionLength = 0, characters = 0, size32 = 0;
        uint64_t size = 0;
        int8_t testByte = 0;
        bool read = m_file.ReadUInt(test) && m_file.ReadUInt(descriptionLength) && m_file.ReadByte(testByte);
        if (m_headerVersion == 1)
        {
            read = read && m_file.ReadUInt(size32);
            size = size32;
        }
        else
            read = read && m_file.ReadUInt64(size);
        read = read && m_file.ReadByte(testByte) && m_file.ReadUInt(characters);
        if (!read)
        {
            Print(PRINT_WARNING, "LIF: the memory block header at byte %llu is cut short.",
                  static_cast<unsigned long long>(position));
            PrintFunc("File:%s\nline:%d\n", kLIFReaderSourceName, __LINE__);
            return;
        }
        position = m_file.Tell() + 2 * static_cast<uint64_t>(characters);
        if (size != 0)
            m_memoryBlocks[index++] = MemoryBlock{position, size};
        if (size > fileSize - std::min(position, fileSize))
            return;
        position += size;
    }
}

ProjectIO::Channels LIFReader::GetChannelsCount() const
{
    return static_cast<ProjectIO::Channels>(std::min(m_channelCount, 4));
}

Raster LIFReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    if (!m_open || glm::any(glm::lessThanEqual(size, glm::ivec3(0))))
        return Raster();
    std::lock_guard<std::mutex> lock(m_readLock);
    const auto found = m_memoryBlocks.find(frame);
    if (found == m_memoryBlocks.end())
    {
        LogError("LIF: time point " + std::to_string(frame) + " has no memory block (the file holds " +
                 std::to_string(m_memoryBlocks.size()) + ").");
        return Raster();
    }
    const MemoryBlock block = found->second;
    const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel);
    const uint64_t d = Raster::GetBytesPerVoxel(type);
    // The part of the box inside the image.
    const glm::i64vec3 lo = glm::max(glm::i64vec3(offset), glm::i64vec3(0));
    const glm::i64vec3 hi = glm::min(glm::i64vec3(offset) + glm::i64vec3(size), glm::i64vec3(m_size));
    const bool inside = glm::all(glm::lessThan(lo, hi));
    const uint64_t columns = inside ? static_cast<uint64_t>(hi.x - lo.x) : 0;
    const uint64_t rowExtent = (columns - 1) * m_steps.x + d;
    const int64_t rowsAtOnce =
        m_steps.y == 0 ? (hi.y - lo.y) : std::max<int64_t>(1, static_cast<int64_t>(kReadChunk / m_steps.y));
    std::vector<char> buffer;
    std::vector<Raster> channels;
    for (int c = 0; c < m_channelCount; ++c)
    {
        Raster raster = Raster::ConstructEmpty(type, size);
        if (!raster.Valid())
            return Raster();
        for (int64_t z = lo.z; inside && z < hi.z; ++z)
            for (int64_t y = lo.y; y < hi.y; y += rowsAtOnce)
            {
                const int64_t rows = std::min<int64_t>(rowsAtOnce, hi.y - y);
                uint64_t start = 0, span = 0, end = 0;
                const bool fits =
                    MulAdd(static_cast<uint64_t>(z), m_steps.z, m_channelOffsets[static_cast<size_t>(c)], start) &&
                    MulAdd(static_cast<uint64_t>(y), m_steps.y, start, start) &&
                    MulAdd(static_cast<uint64_t>(lo.x), m_steps.x, start, start) &&
                    MulAdd(static_cast<uint64_t>(rows - 1), m_steps.y, rowExtent, span) &&
                    !__builtin_add_overflow(start, span, &end) && end <= block.size;
                buffer.resize(span);
                if (fits)
                    m_file.Seek(block.position + start);
                if (!fits || !m_file.Read(buffer.data(), buffer.size()))
                {
                    LogError("LIF: plane " + std::to_string(z) + " of time point " + std::to_string(frame) +
                             " lies past the end of its memory block or of the file.");
                    return Raster();
                }
                for (int64_t r = 0; r < rows; ++r)
                {
                    const char* source = buffer.data() + static_cast<uint64_t>(r) * m_steps.y;
                    unsigned char* target = raster.GetScanLinePtr(static_cast<int>(y + r - offset.y),
                                                                  static_cast<int>(z - offset.z)) +
                                            static_cast<uint64_t>(lo.x - offset.x) * d;
                    if (m_steps.x == d)
                        std::memcpy(target, source, columns * d);
                    else
                        for (uint64_t i = 0; i < columns; ++i)
                            std::memcpy(target + i * d, source + i * m_steps.x, d);
                }
            }
        channels.push_back(raster);
    }
    return CombineChannelRasters(channels);
}

DataProvider OpenLIF(const std::string& path)
{
    auto reader = std::make_shared<LIFReader>();
    reader->OpenFile(path);
    return DataProvider(reader);
}
