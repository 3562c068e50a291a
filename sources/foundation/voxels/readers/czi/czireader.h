#pragma once

// Zeiss ".czi" files: a file header segment, a metadata segment holding an
// XML document, a directory segment and one sub-block segment per image tile.
// Tiles are placed by the X, Y and Z starts of their sub-blocks, relative to
// the smallest start over the file. Only uncompressed sub-blocks of the full
// resolution are read; compressed ones and those of reduced pyramid levels
// are left out (and counted). The reader reads planes, not arbitrary boxes.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "qxframework/qxfilesystem/filehandle.h"

namespace CZI
{
// The fixed 32-byte part of a directory entry (as copied into its sub-block).
struct DirectoryEntry
{
    uint16_t schemaType = 0;
    int32_t pixelType = 0;
    int64_t filePosition = 0;
    int32_t filePart = 0;
    int32_t compression = 0;
    uint8_t pyramidType = 0;
    uint32_t dimensionCount = 0;
};

// One 20-byte dimension entry.
struct DimensionEntry
{
    char name[4] = {};
    int32_t start = 0;
    int32_t size = 0;
    float startCoordinate = 0.0f;
    int32_t storedSize = 0;
};

// The first 48 bytes of a sub-block segment's data part.
struct SubBlock
{
    int32_t metadataSize = 0;
    int32_t attachmentSize = 0;
    int64_t dataSize = 0;
    DirectoryEntry entry;
};
} // namespace CZI

class ORV_API CZIReader : public IReader
{
public:
    struct SubBlockInfo
    {
        CZI::SubBlock subBlock;
        std::vector<CZI::DimensionEntry> dimensionEntries;
        int32_t timeEntryIndex = 3;
        int32_t channelEntryIndex = 4;
        // Position of the segment's data part (just after its header).
        int64_t offset = 0;
        // Place in the directory: later sub-blocks win where tiles overlap.
        int32_t directoryIndex = 0;
    };

    CZIReader();
    CZIReader(const CZIReader&) = delete;
    CZIReader& operator=(const CZIReader&) = delete;

    // True when the metadata and the directory were read and at least one
    // sub-block holds pixels this reader can read. A refusal is logged and
    // kept in GetOpenError.
    bool OpenFile(const std::string& path);
    const std::string& GetOpenError() const { return m_openError; }
    // Sub-blocks the last open left out, by reason.
    int GetCompressedSubBlockCount() const { return m_compressedCount; }
    int GetPyramidSubBlockCount() const { return m_pyramidCount; }
    int GetMalformedSubBlockCount() const { return m_malformedCount; }

    // The included channels (at most four) of the box; zero where no
    // sub-block lies. Empty when a sub-block's pixels are cut short.
    using IReader::ReadBlock;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    glm::ivec3 GetSize() const override { return m_size; }
    int GetFrameCount() const override { return m_frameCount; }
    using IReader::GetVoxelDimensions;
    // Micrometres.
    glm::vec3 GetVoxelDimensions() override { return m_voxelSize; }
    std::string GetVoxelUnit() const override { return "\xB5m"; }
    ProjectIO::DataType GetDataType() const override { return m_dataType; }
    ProjectIO::Channels GetChannelsCount() const override;
    bool HasSupportOfArbitraryReads() const override { return false; }
    std::vector<std::string> GetChannelNames() override { return m_channelNames; }
    ~CZIReader() override;

private:
    // (channel, time, z)
    using Key = std::tuple<int32_t, int32_t, int32_t>;

    bool Refuse(const std::string& why);
    bool ScanDirectory(uint64_t position);
    bool PlaceSubBlock(const SubBlockInfo& info, const glm::ivec3& offset, Raster& target);

    std::vector<std::string> m_channelNames;
    int32_t m_channelCount = 1;
    int32_t m_frameCount = 0;
    glm::ivec3 m_size{0};
    glm::vec3 m_voxelSize{0.0f};
    ProjectIO::DataType m_dataType = ProjectIO::UINT8;
    glm::ivec3 m_minimum{0};
    glm::ivec3 m_maximum{0};
    // Planes the metadata gives (SizeZ, at least 1): no sub-block registers more.
    int32_t m_metadataDepth = 1;
    std::map<Key, std::vector<SubBlockInfo>> m_subBlocks;
    int m_compressedCount = 0;
    int m_pyramidCount = 0;
    int m_malformedCount = 0;
    char m_fileHeader[80] = {};
    QX::FileHandle m_file;
    std::mutex m_fileLock;
    std::string m_openError;
};

// A provider over a CZI reader, whether or not the file opened (a reader
// that did not open has size zero).
ORV_API DataProvider OpenCZI(const std::string& path);
