/*
 * Builds volumes that hold no samples and wraps them in providers; memory is needed just for the
 * blocks requested.
 */
#include "foundation/voxels/readers/emptyreader.h"

#include <memory>

EmptyReader::EmptyReader(const glm::ivec3& size, ProjectIO::Channels channels, ProjectIO::DataType dataType,
                         int frameCount)
    : m_size(size), m_channels(channels), m_dataType(dataType), m_frameCount(frameCount)
{
}

EmptyReader::~EmptyReader() = default;

Raster EmptyReader::ReadBlock(const glm::ivec3&, const glm::ivec3& size, int)
{
    // The volume's own size is not consulted, so a block reaching past its edge is filled too.
    return Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(m_dataType, m_channels), size);
}

DataProvider OpenEmptyReader()
{
    return DataProvider(std::make_shared<EmptyReader>());
}

DataProvider OpenEmptyReader(const glm::ivec3& size, ProjectIO::Channels channels, ProjectIO::DataType dataType,
                             int frameCount)
{
    // The provider shares ownership of the reader, which nothing here keeps.
    return DataProvider(std::make_shared<EmptyReader>(size, channels, dataType, frameCount));
}
