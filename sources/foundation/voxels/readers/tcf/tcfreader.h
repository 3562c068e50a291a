#pragma once

// Tomocube ".tcf" files: HDF5 files holding a refractive-index series
// ("Data"/"3D"/"000000", ...) or a fluorescence series of one or more
// channels ("Data"/"3DFL"/"CH0"/"000000", ...), each time point one 3-D data
// set (z, y, x) of unsigned 8- or 16-bit samples. When a file holds both,
// the user is asked which one to read.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"

class ORV_API TCFReader : public IReader
{
public:
    TCFReader();
    TCFReader(const TCFReader&) = delete;
    TCFReader& operator=(const TCFReader&) = delete;

    // True when the file is ready to read. A refusal is shown to the user
    // (a notification) and kept in GetOpenError; the user's cancel leaves
    // it empty.
    bool OpenFile(const std::string& path);
    const std::string& GetOpenError() const { return m_openError; }
    // Whether the refractive-index image was chosen (else fluorescence).
    bool IsRI() const { return m_isRI; }

    // Every channel (or the included ones), combined; empty when a channel
    // of the frame cannot be read. Zero where the box reaches beyond the
    // volume.
    using IReader::ReadBlock;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    glm::ivec3 GetSize() const override { return m_size; }
    int GetFrameCount() const override { return m_frameCount; }
    using IReader::GetVoxelDimensions;
    glm::vec3 GetVoxelDimensions() override { return m_voxelSize; }
    ProjectIO::DataType GetDataType() const override { return m_dataType; }
    ProjectIO::Channels GetChannelsCount() const override;
    bool HasSupportOfArbitraryReads() const override { return true; }
    // Micrometres, as the micro sign in Latin-1 and "m".
    std::string GetVoxelUnit() const override { return "\xB5m"; }
    ~TCFReader() override;

private:
    Raster ReadBlockSingleChannel(const glm::ivec3& offset, const glm::ivec3& size, int64_t dataSet);
    // The data sets "%06d" of the frames in group, one per frame (-1 where
    // one is missing).
    std::vector<int64_t> OpenFrames(int64_t group);
    bool Refuse(const std::string& why);
    void Close();

    int64_t m_file = -1;
    int64_t m_dataGroup = -1;
    int64_t m_riGroup = -1;
    int64_t m_flGroup = -1;
    std::vector<int64_t> m_riDataSets;
    std::vector<std::vector<int64_t>> m_flDataSets;
    std::vector<int64_t> m_flChannelGroups;
    bool m_isRI = true;
    glm::ivec3 m_size{0};
    int32_t m_frameCount = 1;
    glm::vec3 m_voxelSize{1.0f};
    ProjectIO::DataType m_dataType = ProjectIO::FLOAT;
    int32_t m_channelCount = 1;
    std::string m_openError;
};

// Opens a TCF file; an invalid provider when it cannot be read or the user
// cancels.
ORV_API DataProvider OpenTCF(const std::string& path);
