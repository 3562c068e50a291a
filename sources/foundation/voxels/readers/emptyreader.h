#pragma once

#include "foundation/voxels/readers/ireader.h"

// A volume without data: reports the size, channels, sample type and frame
// count it was given and answers every read with a zero-filled block of the
// requested size, whatever the offset and frame.
class ORV_API EmptyReader : public IReader
{
public:
    // Size (0, 0, 0), one UINT8 channel, one frame.
    EmptyReader() = default;
    EmptyReader(const glm::ivec3& size, ProjectIO::Channels channels, ProjectIO::DataType dataType, int frameCount);
    EmptyReader(const EmptyReader&) = default;
    EmptyReader& operator=(const EmptyReader&) = default;
    ~EmptyReader() override;

    using IReader::ReadBlock;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    glm::ivec3 GetSize() const override { return m_size; }
    int GetFrameCount() const override { return m_frameCount; }
    ProjectIO::DataType GetDataType() const override { return m_dataType; }
    ProjectIO::Channels GetChannelsCount() const override { return m_channels; }
    bool HasSupportOfArbitraryReads() const override { return true; }

private:
    glm::ivec3 m_size{0};
    ProjectIO::Channels m_channels = ProjectIO::SingleChannel;
    ProjectIO::DataType m_dataType = ProjectIO::UINT8;
    int m_frameCount = 1;
};

// A provider over a default EmptyReader.
ORV_API DataProvider OpenEmptyReader();
// A provider over an EmptyReader of these values.
ORV_API DataProvider OpenEmptyReader(const glm::ivec3& size, ProjectIO::Channels channels,
                                     ProjectIO::DataType dataType, int frameCount = 1);
