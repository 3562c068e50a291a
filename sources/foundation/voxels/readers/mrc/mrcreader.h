#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/voxels/readers/ireader.h"
#include "qxframework/qxfilesystem/filehandle.h"

// MRC2014 maps, tomograms and volume stacks (electron microscopy). The
// 1024-byte header is read at opening; the file stays open and each read
// seeks to one z plane of one frame. A plane reader: only whole planes.
class ORV_API MRCReader : public IReader, public SignedSampleSource
{
public:
    MRCReader() = default;
    MRCReader(const MRCReader&) = delete;
    MRCReader& operator=(const MRCReader&) = delete;
    ~MRCReader() override;

    // Reads the header; the outcome shows in the log and the reader's state
    // (a reader that did not open has size zero).
    void OpenFile(std::string path);

    using IReader::ReadBlock;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    glm::ivec3 GetSize() const override { return m_size; }
    int GetFrameCount() const override { return m_frameCount; }
    ProjectIO::DataType GetDataType() const override { return m_dataType; }
    ProjectIO::Channels GetChannelsCount() const override { return static_cast<ProjectIO::Channels>(m_channelCount); }
    glm::vec3 GetVoxelDimensions() override { return m_voxelDimensions; }
    std::string GetVoxelUnit() const override { return m_voxelUnit; }
    int64_t GetSampleOffset() const override
    {
        return !m_signed ? 0 : m_dataType == ProjectIO::UINT8 ? 128 : 32768;
    }
    bool HasSupportOfArbitraryReads() const override { return false; }

private:
    bool ReadHeader(const std::string& path);
    // Back to the state of a file that did not open.
    void Refused();
    void SetVoxelSize();

    QX::FileHandle m_file;
    int64_t m_dataOffset = 1024;
    bool m_signed = false;
    bool m_bigEndian = false;
    std::mutex m_mutex;

    int32_t m_nx = 0, m_ny = 0, m_nz = 0;
    int32_t m_mx = 0, m_my = 0, m_mz = 0;
    float m_cellX = 0.0f, m_cellY = 0.0f, m_cellZ = 0.0f;
    int32_t m_mode = 0;
    int32_t m_mapc = 1, m_mapr = 2, m_maps = 3;
    int32_t m_ispg = 0;
    int32_t m_nsymbt = 0;

    ProjectIO::DataType m_dataType = ProjectIO::UINT32;
    int32_t m_channelCount = 1;
    int32_t m_frameCount = 1;
    glm::ivec3 m_size{0};
    glm::vec3 m_voxelDimensions{1.0f};
    std::string m_voxelUnit;
};
