#include "foundation/voxels/readers/czi/czireader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include <pugixml.hpp>

#include "foundation/voxels/readers/channelrasters.h"
#include "foundation/voxels/readers/czi/czisegments.h"
#include "foundation/voxels/readers/xmlsearch/xmlsearch.h"
#include "logging/logging.h"
#include "qxframework/qxassert.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace
{
const char* const kCZIReaderSourceName = "foundation/voxels/readers/czi/czireader";
// The fixed part of a sub-block's data part before its metadata; longer when
// more than ten dimension entries do not fit in it.
constexpr uint64_t kSubBlockFixedPart = 256;
constexpr uint64_t kSubBlockHeadSize = 48;
constexpr uint64_t kDimensionEntrySize = 20;
constexpr uint64_t kDirectoryEntrySize = 32;
constexpr uint64_t kDirectoryHeadSize = 128;
// Bytes a sub-block read takes at once.
constexpr uint64_t kReadChunk = 8ull << 20;

int32_t Int32(const char* b)
{
    uint32_t v;
    std::memcpy(&v, b, 4);
    return static_cast<int32_t>(v);
}

int64_t Int64(const char* b)
{
    uint64_t v;
    std::memcpy(&v, b, 8);
    return static_cast<int64_t>(v);
}

CZI::DirectoryEntry ParseEntry(const char* b)
{
    CZI::DirectoryEntry e;
    std::memcpy(&e.schemaType, b, 2);
    e.pixelType = Int32(b + 2);
    e.filePosition = Int64(b + 6);
    e.filePart = Int32(b + 14);
    e.compression = Int32(b + 18);
    e.pyramidType = static_cast<uint8_t>(b[22]);
    e.dimensionCount = static_cast<uint32_t>(Int32(b + 28));
    return e;
}

CZI::DimensionEntry ParseDimension(const char* b)
{
    CZI::DimensionEntry d;
    std::memcpy(d.name, b, 4);
    d.start = Int32(b + 4);
    d.size = Int32(b + 8);
    std::memcpy(&d.startCoordinate, b + 12, 4);
    d.storedSize = Int32(b + 16);
    return d;
}

void Warn(const std::string& text)
{
    Print(PRINT_WARNING, "%s", text.c_str());
    PrintFunc("File:%s\nline:%d\n", kCZIReaderSourceName, __LINE__);
}
} // namespace

CZIReader::CZIReader() = default;
CZIReader::~CZIReader() = default;

bool CZIReader::Refuse(const std::string& why)
{
    // A refused file is read as nothing at all.
    m_openError = why;
    m_subBlocks.clear();
    m_size = glm::ivec3(0);
    Warn(why);
    return false;
}

bool CZIReader::OpenFile(const std::string& path)
{
    m_openError.clear();
    m_file = QX::FileSystem::OpenFile(path, QX::IFile::FILE_READ, QX::Location::WorkingDir);
    if (!m_file.Valid())
    {
        m_openError = "cannot open " + path;
        return false;
    }
    char header[kCZISegmentHeaderSize] = {};
    if (!m_file.Read(header, sizeof(header)) || GetSegmentKind(header) != CZISegmentKind::File)
    {
        Warn("WARNING: Input file does not start with a ZISRAWFILE segment.");
        return Refuse(path + " is no CZI file: it does not start with a ZISRAWFILE segment.");
    }
    if (!m_file.Read(m_fileHeader, sizeof(m_fileHeader)))
        return Refuse("The CZI file header is cut short.");
    const int64_t directoryPosition = Int64(m_fileHeader + 52);
    const int64_t metadataPosition = Int64(m_fileHeader + 60);
    if (directoryPosition == 0)
    {
        Warn("WARNING: Missing subblock position.");
        return Refuse("The CZI file's header gives no directory position.");
    }
    if (metadataPosition == 0)
    {
        Warn("WARNING: Missing metadata position.");
        return Refuse("The CZI file's header gives no metadata position.");
    }
    const uint64_t fileSize = m_file.GetSize();
    if (directoryPosition < 0 || static_cast<uint64_t>(directoryPosition) >= fileSize || metadataPosition < 0 ||
        static_cast<uint64_t>(metadataPosition) >= fileSize)
        return Refuse("The CZI file is cut short: its directory or metadata would lie past its end.");

    const std::shared_ptr<pugi::xml_document> document =
        ReadMetadataSegment(m_file, static_cast<uint64_t>(metadataPosition));
    const auto integer = [&](const char* name, int fallback) {
        const pugi::xml_node node = XmlSearch::FindElement(*document, name);
        return node ? node.text().as_int(0) : fallback;
    };
    m_size = glm::ivec3(integer("SizeX", 0), integer("SizeY", 0), integer("SizeZ", 0));
    if (m_size.z == 0)
        m_size.z = 1;
    m_metadataDepth = std::max(1, m_size.z);
    m_channelCount = std::max(1, integer("SizeC", 1));

    m_channelNames.clear();
    const pugi::xml_node information = XmlSearch::FindElement(*document, "Information");
    const pugi::xml_node channels = information ? XmlSearch::FindElement(information, "Channels") : pugi::xml_node();
    for (const pugi::xml_node channel : channels.children())
        if (channel.type() == pugi::node_element)
            m_channelNames.push_back(channel.attribute("Name").value());

    std::vector<int> included;
    for (int c = 0; c < std::min(m_channelCount, 4); ++c)
        included.push_back(c);
    SetIncludedChannels(included);
    m_frameCount = integer("SizeT", 1);

    const std::string pixelType = XmlSearch::FindElement(*document, "PixelType").child_value();
    m_dataType = pixelType == "Gray16" ? ProjectIO::UINT16 : pixelType == "Gray32" ? ProjectIO::UINT32 : ProjectIO::UINT8;

    // The metadata document is not written anywhere: reading a file leaves
    // no files behind.
    if (!ScanDirectory(static_cast<uint64_t>(directoryPosition)))
        return false;

    const auto distance = [&](const char* axis) {
        const pugi::xml_node node = XmlSearch::FindElement(*document, "Distance", "Id", axis);
        return static_cast<float>(XmlSearch::ParseDouble(XmlSearch::FirstChildElement(node).child_value()) * 1000000.0);
    };
    m_voxelSize = glm::vec3(distance("X"), distance("Y"), distance("Z"));
    if (m_voxelSize.z == 0.0f)
        m_voxelSize.z = 1.0f;
    return true;
}

bool CZIReader::ScanDirectory(uint64_t position)
{
    std::lock_guard<std::mutex> lock(m_fileLock);
    m_subBlocks.clear();
    m_compressedCount = m_pyramidCount = m_malformedCount = 0;
    const int32_t top = std::numeric_limits<int32_t>::max();
    const int32_t bottom = std::numeric_limits<int32_t>::min();
    glm::i64vec3 minimum(top), maximum(bottom);
    const uint64_t fileSize = m_file.GetSize();
    const uint64_t sampleBytes = Raster::GetBytesPerVoxel(
        ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel));

    m_file.Seek(position);
    char header[kCZISegmentHeaderSize];
    char head[kDirectoryHeadSize];
    if (!m_file.Read(header, sizeof(header)) || !m_file.Read(head, sizeof(head)))
        return Refuse("The CZI file is cut short in its directory.");
    if (GetSegmentKind(header) != CZISegmentKind::Directory)
        Warn("WARNING: Incorrect directory segment ID.");
    const uint32_t entryCount = static_cast<uint32_t>(Int32(head));
    uint64_t next = position + sizeof(header) + sizeof(head);
    int withoutDimensions = 0;
    int registered = 0;
    uint64_t planes = 0;
    for (uint32_t i = 0; i < entryCount; ++i)
    {
        char fixed[kDirectoryEntrySize];
        m_file.Seek(next);
        if (!m_file.Read(fixed, sizeof(fixed)))
            return Refuse("The CZI file is cut short in its directory (entry " + std::to_string(i) + " of " +
                          std::to_string(entryCount) + ").");
        const CZI::DirectoryEntry entry = ParseEntry(fixed);
        next += kDirectoryEntrySize;
        if (entry.dimensionCount == 0)
        {
            ++withoutDimensions;
            continue;
        }
        const uint64_t dimensionBytes = kDimensionEntrySize * entry.dimensionCount;
        next += dimensionBytes;
        if (next > fileSize || entry.filePosition < 0 ||
            static_cast<uint64_t>(entry.filePosition) + kCZISegmentHeaderSize + kSubBlockHeadSize + dimensionBytes >
                fileSize)
            return Refuse("The CZI file is cut short: directory entry " + std::to_string(i) +
                          " or its sub-block would lie past its end.");

        SubBlockInfo info;
        info.directoryIndex = static_cast<int32_t>(i);
        m_file.Seek(static_cast<uint64_t>(entry.filePosition));
        char segment[kCZISegmentHeaderSize];
        char subBlockHead[kSubBlockHeadSize];
        std::vector<char> dimensions(dimensionBytes);
        if (!m_file.Read(segment, sizeof(segment)) || !m_file.Read(subBlockHead, sizeof(subBlockHead)) ||
            !m_file.Read(dimensions.data(), dimensions.size()))
            return Refuse("The CZI file is cut short in sub-block " + std::to_string(i) + ".");
        if (GetSegmentKind(segment) != CZISegmentKind::SubBlock)
            Warn("WARNING: Incorrect sub-block segment ID.");
        info.offset = entry.filePosition + static_cast<int64_t>(kCZISegmentHeaderSize);
        info.subBlock.metadataSize = Int32(subBlockHead);
        info.subBlock.attachmentSize = Int32(subBlockHead + 4);
        info.subBlock.dataSize = Int64(subBlockHead + 8);
        info.subBlock.entry = ParseEntry(subBlockHead + 16);
        for (uint32_t d = 0; d < entry.dimensionCount; ++d)
            info.dimensionEntries.push_back(ParseDimension(dimensions.data() + d * kDimensionEntrySize));

        // X, Y and Z are the first three entries whatever their names; time
        // and channel the last 'T' and 'C' from the fourth on, else 3 and 4.
        const int32_t count = static_cast<int32_t>(entry.dimensionCount);
        info.timeEntryIndex = 3;
        info.channelEntryIndex = 4;
        for (int32_t d = 3; d < count; ++d)
        {
            if (info.dimensionEntries[static_cast<size_t>(d)].name[0] == 'T')
                info.timeEntryIndex = d;
            if (info.dimensionEntries[static_cast<size_t>(d)].name[0] == 'C')
                info.channelEntryIndex = d;
        }
        if (count < 3 || info.timeEntryIndex >= count || info.channelEntryIndex >= count ||
            info.subBlock.metadataSize < 0 || info.subBlock.dataSize < 0)
        {
            ++m_malformedCount;
            continue;
        }
        const CZI::DimensionEntry* xyz = info.dimensionEntries.data();
        glm::i64vec3 start(xyz[0].start, xyz[1].start, xyz[2].start);
        glm::i64vec3 extent(xyz[0].size, xyz[1].size, xyz[2].size);
        const glm::i64vec3 end = start + glm::min(extent, glm::i64vec3(top, top, m_metadataDepth));
        if (glm::any(glm::lessThanEqual(extent, glm::i64vec3(0))) || glm::any(glm::greaterThan(end, glm::i64vec3(top))))
        {
            ++m_malformedCount;
            continue;
        }
        if (info.subBlock.entry.compression != 0)
        {
            ++m_compressedCount;
            continue;
        }
        if (xyz[0].storedSize < xyz[0].size || xyz[1].storedSize < xyz[1].size)
        {
            ++m_pyramidCount;
            continue;
        }
        if (info.subBlock.dataSize > 0)
        {
            // Every pixel byte must lie in the file: a sub-block cut short
            // is refused here, not read as black. This also bounds the
            // planes a sub-block registers by the size of the file.
            const uint64_t rowBytes = static_cast<uint64_t>(extent.x) * sampleBytes;
            const uint64_t rows = static_cast<uint64_t>(extent.y) * static_cast<uint64_t>(extent.z);
            const uint64_t pixels = static_cast<uint64_t>(info.offset) +
                                    std::max(kSubBlockFixedPart, kSubBlockHeadSize + dimensionBytes) +
                                    static_cast<uint64_t>(info.subBlock.metadataSize);
            if (pixels > fileSize || rowBytes > (fileSize - pixels) / rows)
                return Refuse("The CZI file is cut short: the pixels of sub-block " + std::to_string(i) +
                              " would end past its end.");
        }
        const int32_t channel = info.dimensionEntries[static_cast<size_t>(info.channelEntryIndex)].start;
        const int32_t time = info.dimensionEntries[static_cast<size_t>(info.timeEntryIndex)].start;
        // A sub-block is only ever placed in reads of its own channel and
        // time, so only those keys are registered; planes no further than
        // the metadata's depth. One without pixels is never placed, and
        // neither registered nor counted in the volume's extent.
        if (info.subBlock.dataSize == 0 || channel < 0 || channel >= m_channelCount || time < 0 ||
            time >= m_frameCount)
            continue;
        // Each plane registered holds pixel bytes of its own in a sound
        // file: more planes than the file has bytes is a corrupt directory.
        planes += static_cast<uint64_t>(end.z - start.z);
        if (planes > fileSize)
            return Refuse("The CZI file's sub-blocks claim more planes than the file can hold.");
        minimum = glm::min(minimum, start);
        maximum = glm::max(maximum, end);
        for (int64_t z = start.z; z < end.z; ++z)
            m_subBlocks[Key(channel, time, static_cast<int32_t>(z))].push_back(info);
        ++registered;
    }
    if (withoutDimensions > 0)
        Warn("WARNING: Segment has no dimension entries, skipping... (" + std::to_string(withoutDimensions) +
             " directory entries)");
    if (m_compressedCount > 0)
        Warn("WARNING: " + std::to_string(m_compressedCount) +
             " compressed sub-blocks are left out (only uncompressed pixels are read).");
    if (m_pyramidCount > 0)
        Warn("WARNING: " + std::to_string(m_pyramidCount) + " sub-blocks of reduced pyramid levels are left out.");
    if (m_malformedCount > 0)
        Warn("WARNING: " + std::to_string(m_malformedCount) +
             " sub-blocks without X, Y, Z, time and channel entries of their own are left out.");
    if (registered > 0)
    {
        const glm::i64vec3 size = maximum - minimum;
        if (glm::any(glm::greaterThan(size, glm::i64vec3(top))))
            return Refuse("The tiles of this CZI file span more than 2147483647 voxels.");
        m_minimum = glm::ivec3(minimum);
        m_maximum = glm::ivec3(maximum);
        m_size = glm::ivec3(size);
    }
    if (registered == 0)
    {
        std::string why = "This CZI file holds no sub-block this reader can read";
        if (m_compressedCount + m_pyramidCount > 0)
            why += " (" + std::to_string(m_compressedCount) + " compressed, " + std::to_string(m_pyramidCount) +
                   " of reduced pyramid levels)";
        return Refuse(why + ".");
    }
    return true;
}

ProjectIO::Channels CZIReader::GetChannelsCount() const
{
    return static_cast<ProjectIO::Channels>(std::min<size_t>(GetIncludedChannels().size(), 4));
}

bool CZIReader::PlaceSubBlock(const SubBlockInfo& info, const glm::ivec3& offset, Raster& target)
{
    if (info.subBlock.dataSize == 0)
        return true;
    const CZI::DimensionEntry* xyz = info.dimensionEntries.data();
    const glm::ivec3 p = glm::ivec3(xyz[0].start, xyz[1].start, xyz[2].start) - m_minimum;
    const glm::ivec3 s(xyz[0].size, xyz[1].size, xyz[2].size);
    const glm::ivec3 size = target.GetSize();
    const glm::i64vec3 lo = glm::max(glm::i64vec3(offset), glm::i64vec3(p));
    const glm::i64vec3 hi = glm::min(glm::i64vec3(offset) + glm::i64vec3(size), glm::i64vec3(p) + glm::i64vec3(s));
    if (glm::any(glm::greaterThanEqual(lo, hi)))
        return true;

    const uint64_t sampleBytes = target.GetBytesPerVoxel();
    const uint64_t rowBytes = static_cast<uint64_t>(s.x) * sampleBytes;
    const uint64_t pixels =
        static_cast<uint64_t>(info.offset) +
        std::max(kSubBlockFixedPart, kSubBlockHeadSize + kDimensionEntrySize * info.dimensionEntries.size()) +
        static_cast<uint64_t>(info.subBlock.metadataSize);
    // Rows are stored y by y, each holding its row of every plane.
    const int64_t z0 = lo.z - p.z, z1 = hi.z - p.z;
    const bool wholeRows = z0 == 0 && z1 == s.z;
    const uint64_t runBytes = static_cast<uint64_t>(z1 - z0) * rowBytes;
    const int64_t rowsAtOnce =
        wholeRows ? std::max<int64_t>(1, static_cast<int64_t>(kReadChunk / std::max<uint64_t>(1, runBytes))) : 1;
    const uint64_t copyBytes = static_cast<uint64_t>(hi.x - lo.x) * sampleBytes;
    const uint64_t skipBytes = static_cast<uint64_t>(lo.x - p.x) * sampleBytes;
    std::vector<char> buffer;
    for (int64_t y = lo.y - p.y; y < hi.y - p.y; y += rowsAtOnce)
    {
        const int64_t rows = std::min<int64_t>(rowsAtOnce, hi.y - p.y - y);
        buffer.resize(static_cast<size_t>(rows) * runBytes);
        {
            std::lock_guard<std::mutex> lock(m_fileLock);
            m_file.Seek(pixels + (static_cast<uint64_t>(y) * static_cast<uint64_t>(s.z) + static_cast<uint64_t>(z0)) *
                                     rowBytes);
            if (!m_file.Read(buffer.data(), buffer.size()))
            {
                Print(PRINT_ERROR, "CZI: the pixels of sub-block %d (at byte %lld) are cut short.",
                      info.directoryIndex, static_cast<long long>(info.offset));
                PrintFunc("File:%s\nline:%d\n", kCZIReaderSourceName, __LINE__);
                return false;
            }
        }
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t z = z0; z < z1; ++z)
            {
                const char* source =
                    buffer.data() + (static_cast<uint64_t>(r * (z1 - z0) + (z - z0))) * rowBytes;
                unsigned char* row = target.GetScanLinePtr(static_cast<int>(y + r + p.y - offset.y),
                                                           static_cast<int>(z + p.z - offset.z));
                std::memcpy(row + static_cast<uint64_t>(lo.x - offset.x) * sampleBytes, source + skipBytes, copyBytes);
            }
    }
    return true;
}

Raster CZIReader::ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame)
{
    const std::vector<int> included = GetIncludedChannels();
    if (included.empty() || included.size() > 4 || m_subBlocks.empty() ||
        glm::any(glm::lessThanEqual(size, glm::ivec3(0))))
        return Raster();
    const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel);
    std::vector<Raster> channels;
    for (const int channel : included)
    {
        Raster raster = Raster::ConstructEmpty(type, size);
        if (!raster.Valid())
            return Raster();
        // Every sub-block registered at a plane of the box, once each, in
        // directory order: the later one wins where tiles overlap.
        std::vector<const SubBlockInfo*> found;
        const int64_t first = static_cast<int64_t>(offset.z) + m_minimum.z;
        const int64_t last = first + size.z;
        const auto clampZ = [](int64_t z) {
            return static_cast<int32_t>(std::clamp<int64_t>(z, std::numeric_limits<int32_t>::min(),
                                                            std::numeric_limits<int32_t>::max()));
        };
        const auto begin = m_subBlocks.lower_bound(Key(channel, frame, clampZ(first)));
        const auto end = m_subBlocks.lower_bound(Key(channel, frame, clampZ(last)));
        for (auto it = begin; it != end; ++it)
            for (const SubBlockInfo& info : it->second)
                found.push_back(&info);
        std::sort(found.begin(), found.end(),
                  [](const SubBlockInfo* a, const SubBlockInfo* b) { return a->directoryIndex < b->directoryIndex; });
        found.erase(std::unique(found.begin(), found.end(),
                                [](const SubBlockInfo* a, const SubBlockInfo* b) {
                                    return a->directoryIndex == b->directoryIndex;
                                }),
                    found.end());
        for (const SubBlockInfo* info : found)
            if (!PlaceSubBlock(*info, offset, raster))
                return Raster();
        channels.push_back(raster);
    }
    return CombineChannelRasters(channels);
}

DataProvider OpenCZI(const std::string& path)
{
    auto reader = std::make_shared<CZIReader>();
    reader->OpenFile(path);
    return DataProvider(reader);
}
