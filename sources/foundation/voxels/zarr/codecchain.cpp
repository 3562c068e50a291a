// The builders of the version 2 compressor and the version 3 codec chain, and
// the chain's decodes.

#include <string>

#include "foundation/voxels/zarr/shardingcodec.h"
#include "foundation/voxels/zarr/zarrcodec.h"
#include "qxframework/qxassert.h"

namespace Zarr
{
namespace Detail
{
// Builds decoders from a zarr array's JSON metadata and runs them on a chunk. Codecs are listed in
// the order they were applied when writing, so decoding walks them backwards: the bytes-to-bytes
// codecs from last to first, then the one array-to-bytes codec, then the transposes from last to
// first. Building goes forwards and carries the chunk shape along, since a transpose changes the
// shape that the codecs after it work with. The decodes report failure as an empty raster.
const char* const kSnappyMessage = "This file uses an unsupported compression algorithm: blosc with snappy. Try "
                                   "decompressing it or converting it to blosc with lz4 outside of Orvane.";

// The lookup is guarded because jsoncpp does not accept a name lookup on a string, number or list.
// Missing levels can therefore be chained, as in the "cname" of an absent configuration. The
// result refers into object, or to the shared null, so object must outlive it.
const Json::Value& Member(const Json::Value& object, const char* name)
{
    static const Json::Value s_null;
    return object.isObject() ? object[name] : s_null;
}
} // namespace Detail

namespace
{
using Detail::Member;

// Numbers and lists give an empty text instead of jsoncpp's conversion or exception, so a
// malformed name ends in the unsupported branch.
std::string Text(const Json::Value& value)
{
    return value.isString() ? value.asString() : std::string();
}

bool IsSnappy(const Json::Value& bloscSettings)
{
    return Text(Member(bloscSettings, "cname")) == "snappy";
}

// outputLimit is the most bytes the codec may produce. The checksum codec does not consult it, as
// its output is always 4 bytes shorter than its input.
BytesCodecPtr MakeBytesCodec(CodecType type, uint64_t outputLimit)
{
    switch (type)
    {
        case Blosc: return std::make_shared<BloscCodec>(outputLimit);
        case Crc32c: return std::make_shared<Crc32cCodec>(outputLimit);
        case Gzip: return std::make_shared<GzipCodec>(outputLimit);
        case Zstd: return std::make_shared<ZstdCodec>(outputLimit);
        case Zlib: return std::make_shared<ZlibCodec>(outputLimit);
        default: return nullptr;
    }
}

// Stops at UINT64_MAX instead of wrapping round to a tiny limit that would refuse good chunks.
uint64_t SaturatingAdd(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}
} // namespace

bool MakeCompressor(const Json::Value& compressor, BytesCodecPtr& codec, uint64_t chunkBytes)
{
    // A null compressor means chunks are stored raw: the result is true with an empty codec, so
    // callers must test the pointer before using it. On false, codec keeps its earlier value.
    if (compressor.isNull())
    {
        codec.reset();
        return true;
    }
    const std::string id = Text(Member(compressor, "id"));
    CodecType type;
    if (id == "blosc")
    {
        if (IsSnappy(compressor))
        {
            NotificationMessage("%s", Detail::kSnappyMessage);
            return false;
        }
        type = Blosc;
    }
    else if (id == "gzip")
        type = Gzip;
    else if (id == "zstd")
        type = Zstd;
    else if (id == "zlib")
        type = Zlib;
    else
    {
        NotificationMessage("This file uses an unsupported compression algorithm: %s. Try decompressing it or "
                            "converting it to blosc with lz4 outside of Orvane.",
                            id.c_str());
        return false;
    }
    codec = MakeBytesCodec(type, chunkBytes);
    return true;
}

// Adds to chain without clearing it, and leaves it partly filled on false, so pass a fresh chain
// and drop it after a failure. On success shape holds the stored layout, not the array's.
bool BuildCodecChain(const Json::Value& codecs, CodecChain& chain, ProjectIO::DataType dataType, ChunkShape& shape,
                     uint64_t fillValue, const AxisLayout& layout)
{
    // Bytes-to-bytes codecs are made once the size they decode to is known.
    std::vector<CodecType> bytesTypes;
    // A value that is no list counts as empty and is refused below for lacking an array-to-bytes
    // codec.
    const Json::ArrayIndex count = codecs.isArray() ? codecs.size() : 0;
    for (Json::ArrayIndex i = 0; i < count; ++i)
    {
        const Json::Value& entry = codecs[i];
        const std::string name = Text(Member(entry, "name"));
        const Json::Value& configuration = Member(entry, "configuration");
        if (name == "blosc")
        {
            if (IsSnappy(configuration))
            {
                NotificationMessage("%s", Detail::kSnappyMessage);
                return false;
            }
            bytesTypes.push_back(Blosc);
        }
        else if (name == "bytes")
            chain.arrayBytesCodec = std::make_shared<BytesArrayCodec>(
                shape, dataType, Text(Member(configuration, "endian")) == "big");
        else if (name == "sharding_indexed")
        {
            // Built with the shape as the transposes listed so far have left it.
            auto sharding = std::make_shared<ShardingCodec>(dataType, shape, fillValue, layout);
            if (!sharding->ParseConfiguration(configuration))
            {
                NotificationMessage("Invalid sharding configuration.");
                return false;
            }
            chain.arrayBytesCodec = sharding;
        }
        else if (name == "crc32c")
            bytesTypes.push_back(Crc32c);
        else if (name == "gzip")
            bytesTypes.push_back(Gzip);
        else if (name == "zstd")
            bytesTypes.push_back(Zstd);
        else if (name == "transpose")
        {
            // Configure updates shape for the entries that follow: order [2, 1, 0] turns a (10,
            // 20, 30) chunk into (30, 20, 10). It shows its own message before failing, so none is
            // added here.
            auto transpose = std::make_shared<TransposeCodec>();
            if (!transpose->Configure(Member(configuration, "order"), shape, layout))
                return false;
            chain.arrayCodecs.push_back(transpose);
        }
        else
        {
            NotificationMessage("This file uses an unsupported zarr codec: %s.", name.c_str());
            return false;
        }
    }
    if (!chain.arrayBytesCodec)
    {
        NotificationMessage("This file uses a zarr codec chain without an array-to-bytes codec (\"bytes\" or "
                            "\"sharding_indexed\").");
        return false;
    }
    // The first listed codec decodes to what the array-to-bytes codec takes;
    // each later one to that plus what the codecs before it added.
    uint64_t limit = chain.arrayBytesCodec->GetType() == Sharding
                         ? static_cast<const ShardingCodec&>(*chain.arrayBytesCodec).GetMaxShardBytes()
                         : ChunkBytes(shape, dataType);
    for (CodecType type : bytesTypes)
    {
        chain.bytesCodecs.push_back(MakeBytesCodec(type, limit));
        // Compressed data can be slightly larger than its input, so the next codec's limit gets
        // some slack. For a chunk of 1048576 bytes with gzip then zstd, gzip may produce 1048576
        // bytes and zstd, whose output is gzip's input, 1048576 + 8192 + 1024 = 1057792.
        limit = SaturatingAdd(limit, type == Crc32c ? 4 : limit / 128 + 1024);
    }
    return true;
}

Raster CodecChain::DecodeChunk(const CodecChain& chain, QX::FileHandle handle, int channel, int frame)
{
    if (!chain.arrayBytesCodec)
        return Raster();
    // Each Decode replaces the contents of handle with its output, which the next one takes as
    // input. handle is this call's own parameter, so the caller's is not replaced.
    for (auto codec = chain.bytesCodecs.rbegin(); codec != chain.bytesCodecs.rend(); ++codec)
        if (!(*codec)->Decode(handle))
            return Raster();
    Raster raster = chain.arrayBytesCodec->DecodeChunk(handle, channel, frame);
    if (!raster.Valid())
        return Raster();
    // Two transposes must be undone in reverse, because the second was configured on the shape the
    // first had produced.
    for (auto codec = chain.arrayCodecs.rbegin(); codec != chain.arrayCodecs.rend(); ++codec)
        if (!(*codec)->Apply(raster))
            return Raster();
    return raster;
}

Raster CodecChain::DecodeRegion(const CodecChain& chain, QX::FileHandle handle, const glm::ivec3& start,
                                const glm::ivec3& size, int channel, int frame)
{
    if (!chain.arrayBytesCodec)
        return Raster();
    if (!chain.arrayCodecs.empty())
    {
        // The stored layout differs from the array's: the whole chunk is
        // decoded, then cut.
        const Raster whole = DecodeChunk(chain, std::move(handle), channel, frame);
        // start and size are in the array's axes, so they are compared with the raster after its
        // transposes were undone, not with the stored shape.
        if (!whole.Valid() || glm::any(glm::lessThan(start, glm::ivec3(0))) ||
            glm::any(glm::lessThanEqual(size, glm::ivec3(0))) ||
            glm::any(glm::greaterThan(start + size, whole.GetSize())))
            return Raster();
        return whole.Crop(start, size);
    }
    // Compressed chunks are still decompressed whole; only the array-to-bytes step is limited to
    // the region. Without bytes codecs the handle arrives untouched, so BytesArrayCodec can read
    // just the wanted rows from a file. The region's bounds are left to that codec to check.
    for (auto codec = chain.bytesCodecs.rbegin(); codec != chain.bytesCodecs.rend(); ++codec)
        if (!(*codec)->Decode(handle))
            return Raster();
    return chain.arrayBytesCodec->DecodeRegion(std::move(handle), start, size, channel, frame);
}
} // namespace Zarr
