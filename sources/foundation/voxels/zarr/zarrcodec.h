#pragma once

// The codecs of Zarr chunks: the version 2 compressor and the version 3 codec
// chain (bytes-to-bytes, array-to-bytes and array-to-array codecs), decoding
// a fetched chunk into a Raster of one channel and frame.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <json/value.h>

#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projecttypes/projecttypes.h"
#include "qxframework/qxexport.h"
#include "qxframework/qxfilesystem/filehandle.h"

namespace Zarr
{
// The values are part of the reader's interface.
enum CodecType : int32_t
{
    Blosc = 0,
    Crc32c = 1,
    Gzip = 2,
    Zstd = 3,
    Bytes = 4,
    Sharding = 5,
    Transpose = 6,
    Zlib = 7,
};

// Extent of a chunk along x, y, z, channels and frames; 1 along an axis the
// array lacks.
struct ChunkShape
{
    int x = 0;
    int y = 0;
    int z = 0;
    int c = 1;
    int t = 1;
};

// Which dimension of the array's metadata lists (outermost first) is x, y,
// z, channel and time. Filled by the array metadata reader.
struct AxisLayout
{
    int axisCount = 0;
    bool explicitAxes = false;
    int xAxis = 0;
    int yAxis = 0;
    bool zPresent = false;
    int zAxis = 0;
    bool channelPresent = false;
    int channelAxis = 0;
    bool timePresent = false;
    int timeAxis = 0;
};

// Bytes a chunk of this shape and data type holds when decoded (0 when the
// data type has no samples or the shape is not positive).
ORV_API uint64_t ChunkBytes(const ChunkShape& shape, ProjectIO::DataType dataType);

// Bytes to bytes. Decode replaces the handle by one holding the decoded
// bytes, never more than the codec's output limit: input that would give
// more is refused before that much is allocated.
class ORV_API BytesCodec
{
public:
    explicit BytesCodec(uint64_t outputLimit) : m_outputLimit(outputLimit) {}
    virtual ~BytesCodec();
    virtual bool Decode(QX::FileHandle& handle) const = 0;
    virtual CodecType GetType() const = 0;
    uint64_t GetOutputLimit() const { return m_outputLimit; }

protected:
    const uint64_t m_outputLimit;
};

// Array to bytes. An empty Raster means failure. channel and frame count
// within the chunk; start and size are within the chunk's x, y, z extent.
class ORV_API ArrayBytesCodec
{
public:
    virtual ~ArrayBytesCodec();
    virtual Raster DecodeChunk(QX::FileHandle handle, int channel, int frame) const = 0;
    virtual Raster DecodeRegion(QX::FileHandle handle, const glm::ivec3& start, const glm::ivec3& size, int channel,
                                int frame) const = 0;
    virtual CodecType GetType() const = 0;
};

// Array to array, undone on a decoded raster.
class ORV_API ArrayCodec
{
public:
    virtual ~ArrayCodec();
    virtual bool Apply(Raster& raster) const = 0;
    virtual CodecType GetType() const = 0;
};

typedef std::shared_ptr<BytesCodec> BytesCodecPtr;
typedef std::shared_ptr<ArrayBytesCodec> ArrayBytesCodecPtr;
typedef std::shared_ptr<ArrayCodec> ArrayCodecPtr;

// blosc (c-blosc, context decompression on one internal thread).
class ORV_API BloscCodec : public BytesCodec
{
public:
    using BytesCodec::BytesCodec;
    bool Decode(QX::FileHandle& handle) const override;
    CodecType GetType() const override { return Blosc; }
};

// The CRC-32C (Castagnoli) of the bytes before it, stored little-endian in
// the last 4 bytes. The checksum is checked: a mismatch, or an input shorter
// than 4 bytes, fails the decode.
class ORV_API Crc32cCodec : public BytesCodec
{
public:
    using BytesCodec::BytesCodec;
    bool Decode(QX::FileHandle& handle) const override;
    CodecType GetType() const override { return Crc32c; }
};

// A gzip stream (one member or several in a row), inflated in memory.
class ORV_API GzipCodec : public BytesCodec
{
public:
    using BytesCodec::BytesCodec;
    bool Decode(QX::FileHandle& handle) const override;
    CodecType GetType() const override { return Gzip; }
};

// One zstd frame. A frame that states no content size is streamed.
class ORV_API ZstdCodec : public BytesCodec
{
public:
    using BytesCodec::BytesCodec;
    bool Decode(QX::FileHandle& handle) const override;
    CodecType GetType() const override { return Zstd; }
};

// A zlib stream (zlib header, not raw, not gzip).
class ORV_API ZlibCodec : public BytesCodec
{
public:
    using BytesCodec::BytesCodec;
    bool Decode(QX::FileHandle& handle) const override;
    CodecType GetType() const override { return Zlib; }
};

// Raw samples, C order over (t, c, z, y, x) with x fastest.
class ORV_API BytesArrayCodec : public ArrayBytesCodec
{
public:
    BytesArrayCodec(const ChunkShape& shape, ProjectIO::DataType dataType, bool bigEndian);
    Raster DecodeChunk(QX::FileHandle handle, int channel, int frame) const override;
    Raster DecodeRegion(QX::FileHandle handle, const glm::ivec3& start, const glm::ivec3& size, int channel,
                        int frame) const override;
    CodecType GetType() const override { return Bytes; }
    bool IsBigEndian() const { return bigEndian; }
    const ChunkShape& GetShape() const { return shape; }

private:
    ChunkShape shape;
    ProjectIO::DataType dataType;
    bool bigEndian;
};

// Undoes a permutation of the three innermost dimensions: component k of
// the stored chunk (0 x, 1 y, 2 z) is component stored[k] of the array.
class ORV_API TransposeCodec : public ArrayCodec
{
public:
    // The order of "configuration"/"order" read against the chunk shape,
    // which becomes the stored chunk's shape. False, with a message, for an
    // order that is not a permutation of the array's dimensions, or whose
    // last three entries do not permute the three innermost dimensions, or
    // that moves the channel and time dimensions in a way that changes the
    // stored layout.
    bool Configure(const Json::Value& order, ChunkShape& shape, const AxisLayout& layout);
    bool Apply(Raster& raster) const override;
    CodecType GetType() const override { return Transpose; }
    // Raster::Transpose's order that turns the stored chunk into the array's.
    glm::ivec3 GetOrder() const { return order; }

private:
    glm::ivec3 order{0, 1, 2};
};

// The codecs of a version 3 array, or of a sharding codec's inner chunks
// or index.
struct ORV_API CodecChain
{
    std::vector<BytesCodecPtr> bytesCodecs;
    ArrayBytesCodecPtr arrayBytesCodec;
    std::vector<ArrayCodecPtr> arrayCodecs;

    // The whole chunk of one channel and frame; an empty Raster when any
    // step fails.
    static Raster DecodeChunk(const CodecChain& chain, QX::FileHandle handle, int channel, int frame);
    // The box (start, size) of it.
    static Raster DecodeRegion(const CodecChain& chain, QX::FileHandle handle, const glm::ivec3& start,
                               const glm::ivec3& size, int channel, int frame);
};

// The version 2 "compressor" of ".zarray"; null leaves the pointer empty
// (raw chunks). chunkBytes is the bytes of one decoded chunk, the output
// limit of the decoder. False, with a message, for snappy in blosc and for
// an unknown id.
ORV_API bool MakeCompressor(const Json::Value& compressor, BytesCodecPtr& codec, uint64_t chunkBytes);

// The version 3 "codecs" of an array. shape comes in as the chunk's extent
// and goes out as the extent the array-to-bytes codec works on; fillValue
// and layout are handed to a sharding codec. False, with a message, for an
// unsupported codec, snappy in blosc, a bad sharding configuration or
// transpose order, or a chain without an array-to-bytes codec.
ORV_API bool BuildCodecChain(const Json::Value& codecs, CodecChain& chain, ProjectIO::DataType dataType,
                             ChunkShape& shape, uint64_t fillValue, const AxisLayout& layout);

// CRC-32C (Castagnoli, reflected, as iSCSI and the Zarr crc32c codec use).
ORV_API uint32_t ComputeCrc32c(const void* data, size_t size, uint32_t crc = 0);

namespace Detail
{
// The message shown for blosc with snappy by both builders.
extern const char* const kSnappyMessage;
// A member of an object; null for anything that is not an object (jsoncpp
// throws when a member of an array or a number is asked for).
const Json::Value& Member(const Json::Value& object, const char* name);
// Makes the bytes of a handle reachable in memory: a disk file is read whole
// into a memory file that replaces it. False when it cannot be read whole.
bool BringIntoMemory(QX::FileHandle& handle);
} // namespace Detail
} // namespace Zarr
