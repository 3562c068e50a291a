#pragma once

// Readers for conversion tests: a synthetic volume whose voxels depend only
// on their position, read either as arbitrary boxes or as whole planes.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/conversiondriverimpl.h"
#include "foundation/voxels/readers/ireader.h"

// Reaches the shared state of a driver.
struct ConversionDriverTestAccess
{
    static ConversionDriverImpl& Impl(ConversionDriver& driver) { return *driver.m_impl; }
};

namespace ConversionTest
{
// Writes the voxel at (x, y, z) of frame t.
using VoxelFunction = std::function<void(unsigned char* voxel, int x, int y, int z, int t)>;

inline VoxelFunction HashVoxels(uint64_t bytesPerVoxel)
{
    return [bytesPerVoxel](unsigned char* voxel, int x, int y, int z, int t) {
        for (uint64_t k = 0; k < bytesPerVoxel; ++k)
        {
            uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                         static_cast<uint32_t>(z) * 83492791u ^ static_cast<uint32_t>(t + 1) * 2654435761u ^
                         static_cast<uint32_t>(k) * 40503u;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            voxel[k] = static_cast<unsigned char>(h >> 24);
        }
    };
}

class PatternReader : public IReader
{
public:
    PatternReader(glm::ivec3 size, ProjectIO::DataType type, ProjectIO::Channels channels, int frames,
                  bool arbitrary, VoxelFunction voxel = nullptr)
        : m_size(size), m_type(type), m_channels(channels), m_frames(frames), m_arbitrary(arbitrary),
          m_voxel(voxel ? voxel : HashVoxels(GetBytesPerVoxel()))
    {
    }

    std::atomic<int> reads{0};
    std::atomic<int> refusedReads{0};
    // A plane (z) that cannot be read; -1 for none.
    std::atomic<int> failingPlane{-1};

    using IReader::ReadBlock;
    Raster ReadBlock(const glm::ivec3& offset, const glm::ivec3& size, int frame) override
    {
        ++reads;
        const bool plane = offset.x == 0 && offset.y == 0 && size == glm::ivec3(m_size.x, m_size.y, 1);
        if ((!m_arbitrary && !plane) || frame < 0 || frame >= m_frames)
        {
            ++refusedReads;
            return Raster();
        }
        if (plane && offset.z == failingPlane.load())
            return Raster();
        const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(m_type, m_channels);
        Raster r = Raster::ConstructEmpty(type, size);
        const uint64_t v = GetBytesPerVoxel();
        // Only the part of the box inside the volume has voxels; the bounds
        // are worked out once, not per voxel (the sanitizer trees spent most
        // of the conversion tests here).
        const glm::ivec3 from = glm::max(offset, glm::ivec3(0));
        const glm::ivec3 to = glm::min(offset + size, m_size);
        for (int z = from.z; z < to.z; ++z)
            for (int y = from.y; y < to.y; ++y)
            {
                unsigned char* row = r.GetScanLinePtr(y - offset.y, z - offset.z);
                for (int x = from.x; x < to.x; ++x)
                    m_voxel(row + static_cast<uint64_t>(x - offset.x) * v, x, y, z, frame);
            }
        return r;
    }
    glm::ivec3 GetSize() const override { return m_size; }
    int GetFrameCount() const override { return m_frames; }
    ProjectIO::DataType GetDataType() const override { return m_type; }
    ProjectIO::Channels GetChannelsCount() const override { return m_channels; }
    bool HasSupportOfArbitraryReads() const override { return m_arbitrary; }

private:
    glm::ivec3 m_size;
    ProjectIO::DataType m_type;
    ProjectIO::Channels m_channels;
    int m_frames;
    bool m_arbitrary;
    VoxelFunction m_voxel;
};

inline DataProvider MakePattern(glm::ivec3 size, ProjectIO::DataType type, ProjectIO::Channels channels,
                                int frames, bool arbitrary, VoxelFunction voxel = nullptr)
{
    return DataProvider(std::make_shared<PatternReader>(size, type, channels, frames, arbitrary, voxel));
}

inline PatternReader& Pattern(const DataProvider& provider)
{
    return static_cast<PatternReader&>(*provider.GetReader());
}
} // namespace ConversionTest
