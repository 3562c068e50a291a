#pragma once

#include <cstdint>
#include <vector>

#include "foundation/voxels/zarr/zarrcodec.h"

namespace Zarr
{
// "sharding_indexed": a shard holds encoded inner chunks back to back and an
// index of 16-byte entries (offset, length; little-endian 64-bit each) in C
// order over (t, c, z, y, x), at its start or its end. An offset with all
// bits set marks an inner chunk that is not stored (fill value). Shared by
// all chunk reads of a level; no state between calls.
class ORV_API ShardingCodec : public ArrayBytesCodec
{
public:
    ShardingCodec(ProjectIO::DataType dataType, const ChunkShape& shardShape, uint64_t fillValue,
                  const AxisLayout& layout);
    // False for an inner "chunk_shape" that is missing, not positive or does
    // not divide the shard, or for codecs that do not build.
    bool ParseConfiguration(const Json::Value& configuration);

    Raster DecodeChunk(QX::FileHandle handle, int channel, int frame) const override;
    Raster DecodeRegion(QX::FileHandle handle, const glm::ivec3& start, const glm::ivec3& size, int channel,
                        int frame) const override;
    CodecType GetType() const override { return Sharding; }

    const ChunkShape& GetInnerShape() const { return inner; }
    bool IsIndexAtStart() const { return indexAtStart; }
    // Bytes of the stored index (with its checksums).
    uint64_t GetIndexBytes() const;
    // The most a whole shard may take: its samples, its index and a margin
    // for what compression can add to each inner chunk.
    uint64_t GetMaxShardBytes() const;
    // Writes the fill value into every voxel.
    void FillEmpty(Raster& raster) const;

private:
    struct Entry
    {
        uint64_t offset = 0;
        uint64_t length = 0;
    };
    std::vector<Raster> ReadIndex(const QX::FileHandle& shard) const;
    Entry GetIndexEntry(const std::vector<Raster>& index, const glm::ivec3& position, int channel, int frame) const;
    // One inner chunk, whole or a box of it; an empty Raster when its entry
    // leaves the shard or it does not decode.
    Raster DecodeInner(const QX::FileHandle& shard, const Entry& entry, const glm::ivec3& start,
                       const glm::ivec3& size, bool whole, int channel, int frame) const;
    uint64_t InnerCount() const;

    CodecChain innerChain;
    CodecChain indexChain;
    ChunkShape inner{0, 0, 0, 1, 1};
    bool indexAtStart = false;
    AxisLayout layout;
    ChunkShape shard;
    ProjectIO::DataType dataType;
    uint64_t fillValue;
    // Inner chunks per shard along x, y, z, c, t.
    int nx = 0, ny = 0, nz = 0, nc = 1, nt = 1;
    bool bigEndianIndex = false;
};
} // namespace Zarr
