#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/voxels/readers/ireader.h"

// A stack of Windows bitmaps, one z plane each, in the order given, read as
// one 8-bit channel: each voxel is the mean of its pixel's red, green and
// blue. The first file fixes the size and the voxel size (from its
// resolution).
class ORV_API BMPReader : public IReader
{
public:
    BMPReader() = default;
    ~BMPReader() override;

    // Stores the list and reads the first file. A file that cannot be read
    // is logged ("Failed to Read BMP") and leaves size 0 and no channels.
    void OpenFiles(const std::vector<std::string>& files);

    using IReader::ReadBlock;
    // Whole planes only: offset (0, 0, z), size (width, height, 1). Plane z
    // is file z modulo the number of files; the frame is ignored. A file
    // that cannot be read, or is smaller than the first, gives the empty
    // raster; a larger one is cropped.
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    glm::ivec3 GetSize() const override { return glm::ivec3(m_width, m_height, m_depth); }
    int GetFrameCount() const override { return 1; }
    glm::vec3 GetVoxelDimensions() override { return m_voxelSize; }
    ProjectIO::DataType GetDataType() const override { return ProjectIO::UINT8; }
    // -1 before opening, 1 after, 0 when the first file could not be read.
    ProjectIO::Channels GetChannelsCount() const override { return static_cast<ProjectIO::Channels>(m_channels); }
    bool HasSupportOfArbitraryReads() const override { return false; }
    std::string GetVoxelUnit() const override { return m_voxelUnit; }

private:
    std::vector<std::string> m_files;
    int32_t m_channels = -1;
    glm::vec3 m_voxelSize{1.0f};
    std::string m_voxelUnit;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_depth = 0;
};
