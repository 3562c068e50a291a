#pragma once

// Imaris ".ims" files: HDF5 files holding an image pyramid ("DataSet"/
// "ResolutionLevel r"/"TimePoint t"/"Channel c"/"Data", z, y, x), its
// description ("DataSetInfo") and the scene's spots and filaments
// ("Scene"/"Content"). Blocks of any level are read as hyperslabs of that
// level; nothing is read whole.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/swcparser/swcparser.h"
#include "foundation/voxels/readers/ireader.h"

class ORV_API HDF5Reader : public IReader
{
public:
    HDF5Reader();
    HDF5Reader(const HDF5Reader&) = delete;
    HDF5Reader& operator=(const HDF5Reader&) = delete;

    // Opens and describes the file. False, with the reason in GetOpenError,
    // when it does not open or is not an Imaris file this reader can read;
    // the reader then holds no file. Never throws.
    bool OpenFile(const std::string& path);
    bool IsOpen() const { return m_fileId >= 0; }
    const std::string& GetOpenError() const { return m_openError; }

    // One channel of a block: zero where the box reaches beyond the level's
    // data, and for a frame beyond the file's. A level whose data has fewer
    // planes than size.z (a flat image's coarser levels) repeats each of its
    // planes 2^level times, the last one to the end. Empty when HDF5 cannot
    // read it.
    Raster ReadBlockOfChannel(const glm::ivec3& offset, const glm::ivec3& size, int frame, int channel, int level);

    // The included channels (all when none are), combined; at most four.
    // Empty for a level outside the file's and when a channel cannot be read.
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame, int level) override;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override;
    glm::ivec3 GetSize() const override { return m_size; }
    int GetFrameCount() const override { return m_frameCount; }
    int GetResolutionLayersCount() const override { return m_resolutionLevels; }
    using IReader::GetVoxelDimensions;
    glm::vec3 GetVoxelDimensions() override { return m_voxelSize; }
    ProjectIO::DataType GetDataType() const override { return m_dataType; }
    ProjectIO::Channels GetChannelsCount() const override;
    bool HasSupportOfArbitraryReads() const override { return true; }
    // "Channel i: name" for i = 1 to the channel count (names of the file's
    // channels 0, 1, ...).
    std::vector<std::string> GetChannelNames() override;
    // The channel count becomes the list's length.
    void SetIncludedChannels(const std::vector<int>& channels) override;
    HDF5Reader* GetNativeHDF5Reader() override { return this; }
    std::string GetVoxelUnit() const override { return m_unit; }
    ~HDF5Reader() override;

    // The highest occupied bin of the level-0 histograms of every time point
    // and channel, over 255.
    virtual float GetDataRangeUsage();
    // One list per spot object, in object order: each spot's x, y, z plus
    // the origin offset.
    virtual std::vector<std::vector<glm::vec3>> GetCounts();
    // The filament objects as one skeleton: each vertex's x, y, z plus the
    // origin offset, its radius, type 0. Vertices are numbered across the
    // objects (the first object's from 0, each next one's after the last
    // of the one before), so that edges of different filaments never join.
    virtual SWCP::Graph GetSWCGraph();

    // The channels found at level 0, time point 0 (not limited to four).
    int GetFileChannelCount() const { return m_fileChannelCount; }
    // (-ExtMin0, -ExtMin1, -ExtMin2): added to every spot and filament.
    glm::vec3 GetOriginOffset() const { return m_originOffset; }

private:
    bool Describe(std::string& why);
    void Close();

    int64_t m_fileId = -1;
    int64_t m_dataSetGroup = -1;
    int64_t m_infoGroup = -1;
    glm::ivec3 m_size{0};
    glm::vec3 m_voxelSize{0.0f};
    glm::vec3 m_originOffset{0.0f};
    int32_t m_frameCount = 0;
    int32_t m_resolutionLevels = 0;
    std::string m_unit;
    ProjectIO::DataType m_dataType = ProjectIO::UINT8;
    int32_t m_fileChannelCount = 0;
    std::atomic<int32_t> m_channelCount{0};
    std::string m_openError;
};

// Opens an Imaris file. An invalid provider, after a notification saying
// why, when it cannot be read.
ORV_API DataProvider OpenHDF5(const std::string& path);
