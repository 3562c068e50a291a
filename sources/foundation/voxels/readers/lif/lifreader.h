#pragma once

// Leica ".lif" files: a header block carrying an XML description, then
// memory blocks carrying the image data. The first image the XML describes is
// read: its size, voxel size, channels and sample depth; time point t is the
// t-th non-empty memory block. Within a block, channel c's sample (x, y, z)
// lies at the channel's "BytesInc" plus x, y and z times the "BytesInc" of
// the first three dimensions when the XML gives them all; otherwise the
// channels' planes lie side by side for each z.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "qxframework/qxfilesystem/filehandle.h"

class ORV_API LIFReader : public IReader
{
public:
    LIFReader();
    LIFReader(const LIFReader&) = delete;
    LIFReader& operator=(const LIFReader&) = delete;

    // Opens and maps the file. A file this reader cannot read is refused:
    // IsOpen is then false and GetOpenError says why (also in the log).
    void OpenFile(const std::string& path);
    bool IsOpen() const { return m_open; }
    const std::string& GetOpenError() const { return m_openError; }

    // Every channel (at most four) of the box; zero where it reaches beyond
    // the image. Empty, with a log line, for a frame without a memory block
    // or a read cut short.
    using IReader::ReadBlock;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    glm::ivec3 GetSize() const override { return m_size; }
    int GetFrameCount() const override { return m_frameCount; }
    using IReader::GetVoxelDimensions;
    // In the file's unit (no conversion): the dimensions' "Unit", metres
    // when they name none.
    glm::vec3 GetVoxelDimensions() override { return m_voxelSize; }
    std::string GetVoxelUnit() const override { return m_voxelUnit; }
    ProjectIO::DataType GetDataType() const override { return m_dataType; }
    ProjectIO::Channels GetChannelsCount() const override;
    bool HasSupportOfArbitraryReads() const override { return false; }
    ~LIFReader() override;

private:
    struct MemoryBlock
    {
        uint64_t position = 0;
        uint64_t size = 0;
    };

    void MapImageBlocks(uint64_t position);
    void Refuse(const std::string& why);

    ProjectIO::DataType m_dataType = ProjectIO::UINT8;
    int32_t m_channelCount = 0;
    int32_t m_frameCount = 1;
    glm::ivec3 m_size{0};
    glm::vec3 m_voxelSize{0.0f};
    std::string m_voxelUnit;
    QX::FileHandle m_file;
    int32_t m_headerVersion = 0;
    // Index n (non-empty blocks only, in file order) -> the block's data.
    std::map<int32_t, MemoryBlock> m_memoryBlocks;
    // Byte steps inside a memory block: per channel, and along x, y, z.
    std::vector<uint64_t> m_channelOffsets;
    glm::u64vec3 m_steps{0};
    std::mutex m_readLock;
    bool m_open = false;
    std::string m_openError;
};

// A provider over a LIF reader, whether or not the file opened (a reader
// that did not open has size zero).
ORV_API DataProvider OpenLIF(const std::string& path);
