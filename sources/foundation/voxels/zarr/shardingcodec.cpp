/*
 * Decodes one channel and frame of a shard, a chunk that itself holds smaller encoded chunks and
 * an index of their byte ranges. ParseConfiguration comes first: it derives the grid of inner
 * chunks and builds one codec chain for the samples and another for the index. DecodeRegion then
 * loads the index, walks the inner chunks that the requested box touches, decodes each from its
 * own byte range and places it in the result. A failure in any of these steps gives an empty
 * Raster for the whole request.
 */
#include "foundation/voxels/zarr/shardingcodec.h"

#include <algorithm>
#include <cstring>

#include "qxframework/qxfilesystem/memoryfile.h"

namespace Zarr
{
namespace
{
using Detail::Member;

constexpr uint64_t kMissing = ~uint64_t(0);
} // namespace

ShardingCodec::ShardingCodec(ProjectIO::DataType dataType, const ChunkShape& shardShape, uint64_t fillValue,
                             const AxisLayout& layout)
    : layout(layout), shard(shardShape), dataType(dataType), fillValue(fillValue)
{
}

// Members are assigned while the checks run, so after a false return the object may hold a partial
// configuration and must not be used for decoding.
bool ShardingCodec::ParseConfiguration(const Json::Value& configuration)
{
    const Json::Value& location = Member(configuration, "index_location");
    // Anything but the string "start", a missing member included, puts the index at the end.
    indexAtStart = location.isString() && location.asString() == "start";
    const Json::Value& shape = Member(configuration, "chunk_shape");
    if (!shape.isArray() || (layout.axisCount > 0 && static_cast<int>(shape.size()) != layout.axisCount))
        return false;
    // Each inner extent is a positive integer that divides the shard's.
    auto take = [&](bool present, int axis, int shardExtent, int& extent, int& count) {
        // An axis the array lacks keeps an inner extent of 1, so its count equals the shard's
        // extent.
        extent = 1;
        if (present)
        {
            if (axis < 0 || axis >= static_cast<int>(shape.size()) || !shape[axis].isInt() || shape[axis].asInt() <= 0)
                return false;
            extent = shape[axis].asInt();
        }
        // A shard extent of 64 with an inner extent of 16 gives 4 chunks; 24 is refused because 64
        // % 24 leaves 16.
        if (shardExtent <= 0 || shardExtent % extent != 0)
            return false;
        count = shardExtent / extent;
        return true;
    };
    if (!take(true, layout.xAxis, shard.x, inner.x, nx) || !take(true, layout.yAxis, shard.y, inner.y, ny) ||
        !take(layout.zPresent, layout.zAxis, shard.z, inner.z, nz) ||
        !take(layout.channelPresent, layout.channelAxis, shard.c, inner.c, nc) ||
        !take(layout.timePresent, layout.timeAxis, shard.t, inner.t, nt))
        return false;
    // The index must be addressable: 16 bytes per inner chunk.
    uint64_t entries = 1;
    // InnerCount multiplies the same factors without a check and relies on this loop having ruled
    // out overflow.
    for (int n : {nx, ny, nz, nc, nt})
        if (__builtin_mul_overflow(entries, static_cast<uint64_t>(n), &entries))
            return false;
    // The limit on nx keeps 4 * nx, the width of the index below, within an int.
    if (entries > (uint64_t(1) << 32) || nx > (1 << 28) || ChunkBytes(inner, dataType) == 0)
        return false;
    // BuildCodecChain changes the shape it is given, for example for a transpose, so it works on a
    // copy and inner stays in the array's own axis order.
    ChunkShape innerShape = inner;
    if (!BuildCodecChain(Member(configuration, "codecs"), innerChain, dataType, innerShape, fillValue, layout))
        return false;
    // Each 16-byte entry is treated as four UINT32 samples along x, so nx = 4 makes an index row
    // of 16 samples.
    ChunkShape indexShape{4 * nx, ny, nz, nc, nt};
    if (!BuildCodecChain(Member(configuration, "index_codecs"), indexChain, ProjectIO::UINT32, indexShape, fillValue,
                         layout))
        return false;
    // The entries are read from the index's raw samples.
    if (!indexChain.arrayCodecs.empty() || indexChain.arrayBytesCodec->GetType() != Bytes)
        return false;
    // The cast depends on the type check just before it. GetIndexEntry needs the flag to order the
    // two words of each value.
    bigEndianIndex = static_cast<const BytesArrayCodec&>(*indexChain.arrayBytesCodec).IsBigEndian();
    return true;
}

uint64_t ShardingCodec::InnerCount() const
{
    return static_cast<uint64_t>(nx) * ny * nz * nc * nt;
}

// The size has to be known before anything is decoded, because an index at the end is located by
// it. With 8 inner chunks and one checksum it is 8 * 16 + 4 = 132.
uint64_t ShardingCodec::GetIndexBytes() const
{
    uint64_t bytes = InnerCount() * 16;
    for (const BytesCodecPtr& codec : indexChain.bytesCodecs)
        if (codec->GetType() == Crc32c)
            bytes += 4;
    return bytes;
}

uint64_t ShardingCodec::GetMaxShardBytes() const
{
    const uint64_t samples = ChunkBytes(shard, dataType);
    // The early return keeps the sum below from wrapping around.
    if (samples > (uint64_t(1) << 60))
        return UINT64_MAX;
    // For 1048576 sample bytes, 8 inner chunks and a 132-byte index this gives 1048576 + 132 +
    // 8192 + 512 + 4096 = 1061508.
    return samples + GetIndexBytes() + samples / 128 + InnerCount() * 64 + 4096;
}

// Returns one raster per pair of inner frame and channel, channels running fastest, which is the
// order GetIndexEntry computes with. An empty list means failure.
std::vector<Raster> ShardingCodec::ReadIndex(const QX::FileHandle& handle) const
{
    std::vector<Raster> list;
    const uint64_t indexBytes = GetIndexBytes();
    const uint64_t size = handle.Valid() ? handle.GetSize() : 0;
    if (!indexBytes || size < indexBytes)
        return list;
    QX::FileHandle index(new QX::MemoryFileAppenable(indexBytes), boost::filesystem::path());
    // In a shard of 1000 bytes, a 132-byte index at the end starts at 868.
    handle.Seek(indexAtStart ? 0 : size - indexBytes);
    if (!index.Valid() || !handle.Read(index.GetPointer(), indexBytes))
        return list;
    for (int t = 0; t < nt; ++t)
        for (int c = 0; c < nc; ++c)
        {
            // The handle is passed by value, so a bytes codec that replaces it leaves this one on
            // the stored index for the next pair.
            Raster group = CodecChain::DecodeChunk(indexChain, index, c, t);
            if (!group.Valid())
                return {};
            list.push_back(group);
        }
    return list;
}

ShardingCodec::Entry ShardingCodec::GetIndexEntry(const std::vector<Raster>& index, const glm::ivec3& position,
                                                  int channel, int frame) const
{
    // Channel and frame count samples in the shard, position counts inner chunks. With inner.t =
    // 2, inner.c = 1 and nc = 3, frame 5 and channel 2 select group 2 * 3 + 2 = 8.
    const Raster& group = index[static_cast<size_t>(frame / inner.t) * nc + channel / inner.c];
    const unsigned char* bytes = group.GetScanLinePtr(position.y, position.z) + static_cast<size_t>(position.x) * 16;
    uint32_t words[4];
    std::memcpy(words, bytes, 16);
    Entry entry;
    // A big-endian index holds each 64-bit value as its high word first.
    if (bigEndianIndex)
    {
        entry.offset = static_cast<uint64_t>(words[0]) << 32 | words[1];
        entry.length = static_cast<uint64_t>(words[2]) << 32 | words[3];
    }
    else
    {
        entry.offset = static_cast<uint64_t>(words[1]) << 32 | words[0];
        entry.length = static_cast<uint64_t>(words[3]) << 32 | words[2];
    }
    return entry;
}

Raster ShardingCodec::DecodeInner(const QX::FileHandle& handle, const Entry& entry, const glm::ivec3& start,
                                  const glm::ivec3& size, bool whole, int channel, int frame) const
{
    const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(dataType, ProjectIO::SingleChannel);
    // Only the offset decides this; the length is ignored and nothing is read from the shard.
    if (entry.offset == kMissing)
    {
        Raster piece = Raster::ConstructEmpty(type, size);
        FillEmpty(piece);
        return piece;
    }
    const uint64_t shardSize = handle.GetSize();
    // Subtracting instead of adding offset and length avoids overflow. In a shard of 1000 bytes,
    // offset 900 allows at most 100 bytes.
    if (entry.offset >= shardSize || entry.length > shardSize - entry.offset)
        return Raster();
    QX::FileHandle bytes(new QX::MemoryFileAppenable(entry.length), boost::filesystem::path());
    handle.Seek(entry.offset);
    if (!bytes.Valid() || (entry.length && !handle.Read(bytes.GetPointer(), entry.length)))
        return Raster();
    // The remainder complements the division in GetIndexEntry: with inner.c = 4, channel 5 is
    // channel 1 of inner chunk 1.
    const int innerChannel = channel % inner.c;
    const int innerFrame = frame % inner.t;
    Raster piece = whole ? CodecChain::DecodeChunk(innerChain, bytes, innerChannel, innerFrame)
                         : CodecChain::DecodeRegion(innerChain, bytes, start, size, innerChannel, innerFrame);
    // The caller places the piece by its expected size and type, so a chain that yields another
    // shape counts as failed.
    if (!piece.Valid() || piece.GetSize() != size || piece.GetDataType() != type)
        return Raster();
    return piece;
}

Raster ShardingCodec::DecodeChunk(QX::FileHandle handle, int channel, int frame) const
{
    return DecodeRegion(std::move(handle), glm::ivec3(0), glm::ivec3(shard.x, shard.y, shard.z), channel, frame);
}

Raster ShardingCodec::DecodeRegion(QX::FileHandle handle, const glm::ivec3& start, const glm::ivec3& size,
                                   int channel, int frame) const
{
    const glm::ivec3 extent(shard.x, shard.y, shard.z);
    const glm::ivec3 innerExtent(inner.x, inner.y, inner.z);
    // nx is 0 until ParseConfiguration has computed it, so an unconfigured codec is refused here
    // too.
    if (nx <= 0 || channel < 0 || channel >= shard.c || frame < 0 || frame >= shard.t ||
        glm::any(glm::lessThan(start, glm::ivec3(0))) || glm::any(glm::lessThanEqual(size, glm::ivec3(0))) ||
        glm::any(glm::greaterThan(start + size, extent)))
        return Raster();
    const std::vector<Raster> index = ReadIndex(handle);
    if (index.empty())
        return Raster();
    Raster result = Raster::ConstructEmpty(
        ProjectIO::DataTypeAndChannelToRasterType(dataType, ProjectIO::SingleChannel), size);
    if (!result.Valid())
        return Raster();
    const glm::ivec3 first = start / innerExtent;
    // Rounds the exclusive end up, then steps back to an inclusive index. For start 10, size 30
    // and inner extent 16, first is 0 and last is 55 / 16 - 1 = 2.
    const glm::ivec3 last = (start + size + innerExtent - 1) / innerExtent - 1;
    for (int z = first.z; z <= last.z; ++z)
        for (int y = first.y; y <= last.y; ++y)
            for (int x = first.x; x <= last.x; ++x)
            {
                const glm::ivec3 position(x, y, z);
                const glm::ivec3 origin = position * innerExtent;
                // The box is clipped to this inner chunk, in its own coordinates. In the example
                // above, the three chunks contribute 6, 16 and 8 samples, and only the middle one
                // is whole.
                const glm::ivec3 localStart = glm::max(start - origin, glm::ivec3(0));
                const glm::ivec3 localEnd = glm::min(start + size - origin, innerExtent);
                const glm::ivec3 localSize = localEnd - localStart;
                const bool whole = localStart == glm::ivec3(0) && localSize == innerExtent;
                const Raster piece = DecodeInner(handle, GetIndexEntry(index, position, channel, frame), localStart,
                                                 localSize, whole, channel, frame);
                if (!piece.Valid())
                    return Raster();
                // The example's pieces land at 0, 6 and 22; the clamp matters for the first, whose
                // origin lies before the box.
                result.Place(piece, glm::max(origin - start, glm::ivec3(0)));
            }
    return result;
}

void ShardingCodec::FillEmpty(Raster& raster) const
{
    unsigned char* data = raster.GetData();
    if (!data)
        return;
    const glm::ivec3 size = raster.GetSize();
    // value holds 4 bytes, so the raster must be of this codec's data type, with at most 4 bytes
    // per voxel.
    const uint64_t voxel = raster.GetBytesPerVoxel();
    unsigned char value[4] = {};
    switch (dataType)
    {
        case ProjectIO::UINT8:
        case ProjectIO::UINT16:
        case ProjectIO::UINT32:
        case ProjectIO::FLOAT:
        {
            // The low bytes of the integer, or the float held in the low 32 bits.
            const uint32_t low = static_cast<uint32_t>(fillValue);
            // On a little-endian machine the low bytes come first, so a UINT16 fill of 258 copies
            // the bytes 2 and 1.
            std::memcpy(value, &low, 4);
            break;
        }
        default: return; // half floats stay zero
    }
    for (int z = 0; z < size.z; ++z)
        for (int y = 0; y < size.y; ++y)
        {
            unsigned char* row = raster.GetScanLinePtr(y, z);
            for (int x = 0; x < size.x; ++x)
                std::memcpy(row + x * voxel, value, voxel);
        }
}
} // namespace Zarr
