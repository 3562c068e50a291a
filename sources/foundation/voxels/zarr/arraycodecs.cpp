// The array-to-bytes codec of raw samples and the transpose codec.

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/voxels/zarr/zarrcodec.h"
#include "qxframework/qxassert.h"

namespace Zarr
{
// Turns the stored bytes of one chunk into a raster of a single channel and frame, and puts its
// axes back into the array's order. The bytes codec needs the chunk fully decompressed, because it
// finds samples by arithmetic on the chunk's shape and refuses data of any other size. The
// transpose codec works at both ends: while the chain is built it rewrites the shape to the stored
// layout, so a bytes codec made afterwards computes offsets in that layout, and after decoding it
// turns the raster back.
ArrayBytesCodec::~ArrayBytesCodec() = default;
ArrayCodec::~ArrayCodec() = default;

namespace
{
Raster::DataType SampleType(ProjectIO::DataType dataType)
{
    return ProjectIO::DataTypeAndChannelToRasterType(dataType, ProjectIO::SingleChannel);
}

// A type without a raster equivalent has a negative value here and gives 0 bytes, which ChunkBytes
// passes on as 0 and DecodeRegion refuses.
uint64_t SampleBytes(ProjectIO::DataType dataType)
{
    const Raster::DataType type = SampleType(dataType);
    return static_cast<int>(type) < 0 ? 0 : Raster::GetBytesPerVoxel(type);
}
} // namespace

// Returns 0 for "no usable chunk", so callers must test for it. One-byte samples with x, y, z and
// c of 65536 and t of 1 make 2^64 bytes, which overflows and gives 0.
uint64_t ChunkBytes(const ChunkShape& shape, ProjectIO::DataType dataType)
{
    if (shape.x <= 0 || shape.y <= 0 || shape.z <= 0 || shape.c <= 0 || shape.t <= 0)
        return 0;
    // Extents come from a file: a product that does not fit is no chunk.
    uint64_t bytes = SampleBytes(dataType);
    for (int extent : {shape.x, shape.y, shape.z, shape.c, shape.t})
        if (__builtin_mul_overflow(bytes, static_cast<uint64_t>(extent), &bytes))
            return 0;
    return bytes;
}

BytesArrayCodec::BytesArrayCodec(const ChunkShape& shape, ProjectIO::DataType dataType, bool bigEndian)
    : shape(shape), dataType(dataType), bigEndian(bigEndian)
{
}

Raster BytesArrayCodec::DecodeChunk(QX::FileHandle handle, int channel, int frame) const
{
    return DecodeRegion(std::move(handle), glm::ivec3(0), glm::ivec3(shape.x, shape.y, shape.z), channel, frame);
}

Raster BytesArrayCodec::DecodeRegion(QX::FileHandle handle, const glm::ivec3& start, const glm::ivec3& size,
                                     int channel, int frame) const
{
    const uint64_t b = SampleBytes(dataType);
    const uint64_t total = ChunkBytes(shape, dataType);
    const glm::ivec3 extent(shape.x, shape.y, shape.z);
    // The exact size match bounds every offset computed below, so a longer chunk is refused as
    // well as a shorter one. A region that ends flush with the chunk's edge passes.
    if (!b || !total || !handle.Valid() || handle.GetSize() != total || channel < 0 || channel >= shape.c ||
        frame < 0 || frame >= shape.t || glm::any(glm::lessThan(start, glm::ivec3(0))) ||
        glm::any(glm::lessThanEqual(size, glm::ivec3(0))) || glm::any(glm::greaterThan(start + size, extent)))
        return Raster();
    const uint64_t row = b * shape.x;
    const uint64_t plane = row * shape.y;
    const uint64_t block = plane * shape.z;
    // Samples lie with x fastest, then y, z, channel and frame. With 2-byte samples and a shape of
    // 4 x 3 x 2 with 2 channels, row is 8, plane 24 and block 48; channel 1 of frame 0 from start
    // (1, 1, 0) has base 48 + 2 = 50, and its first row is read at 50 + 8 = 58.
    const uint64_t base = block * (static_cast<uint64_t>(shape.c) * frame + channel) + b * start.x;
    const uint64_t run = b * size.x;
    Raster raster = Raster::ConstructEmpty(SampleType(dataType), size);
    if (!raster.Valid())
        return Raster();
    const char* memory = handle.GetPointerConst();
    for (int j = 0; j < size.z; ++j)
        for (int i = 0; i < size.y; ++i)
        {
            const uint64_t at = base + row * (start.y + i) + plane * (start.z + j);
            char* target = reinterpret_cast<char*>(raster.GetScanLinePtr(i, j));
            // A file held in memory is copied from directly; otherwise each row costs a seek and a
            // read, and one short read drops the whole raster.
            if (memory)
                std::memcpy(target, memory + at, run);
            else
            {
                handle.Seek(at);
                if (!handle.Read(target, run))
                    return Raster();
            }
        }
    // The rows were copied as stored, so the swap has to wait until all of them are in place.
    if (bigEndian)
        raster.FixBigEndian();
    return raster;
}

bool TransposeCodec::Configure(const Json::Value& entries, ChunkShape& shape, const AxisLayout& layout)
{
    const int n = entries.isArray() ? static_cast<int>(entries.size()) : 0;
    std::vector<int> values;
    std::vector<bool> seen(n, false);
    for (int i = 0; i < n; ++i)
    {
        // The first entry that is no integer, is out of range or repeats ends the loop and leaves
        // values short: [0, 0, 1] stops with one value of three and is refused below.
        const Json::Value& v = entries[i];
        if (!v.isInt() || v.asInt() < 0 || v.asInt() >= n || seen[v.asInt()])
            break;
        seen[v.asInt()] = true;
        values.push_back(v.asInt());
    }
    // The n < 2 test is what catches an empty list or a value that is no array, since there both
    // counts are 0 and agree.
    if (n < 2 || static_cast<int>(values.size()) != n)
    {
        NotificationMessage("Invalid transpose order.");
        return false;
    }
    // The innermost dimensions are x, y and (when the array has it) z.
    const int spatial = layout.axisCount == n && !layout.zPresent ? 2 : std::min(n, 3);
    // stored[k]: which array component (0 x, 1 y, 2 z) the stored chunk's
    // component k runs along.
    int stored[3] = {0, 1, 2};
    for (int k = 0; k < spatial; ++k)
    {
        // Entries count dimensions from the outermost, components from x, hence the reversal on
        // both sides. For n = 3 and order [1, 2, 0], stored becomes {2, 0, 1}: the stored x runs
        // along the array's z.
        stored[k] = n - 1 - values[n - 1 - k];
        if (stored[k] < 0 || stored[k] >= spatial)
        {
            NotificationMessage("Only spacial dimension transposition is supported.");
            return false;
        }
    }
    bool outerMoved = false;
    for (int i = 0; i < n - spatial; ++i)
        outerMoved = outerMoved || values[i] != i;
    if (outerMoved)
    {
        NotificationMessage("Only spacial dimension transposition is supported.");
        // Channels and frames are read from the stored layout as if unmoved:
        // that holds only while at most one moved dimension has more than
        // one entry in a chunk.
        int previous = -1;
        for (int i = 0; i < n - spatial; ++i)
        {
            const int d = values[i];
            int extent = 2; // a dimension of unknown extent counts as long
            if (layout.channelPresent && d == layout.channelAxis)
                extent = shape.c;
            else if (layout.timePresent && d == layout.timeAxis)
                extent = shape.t;
            // A dimension with one entry only has index 0, so its place does not change any
            // offset.
            if (extent <= 1)
                continue;
            // With time as dimension 0 and channel as 1, order [1, 0, 2, 3, 4] is refused for 3
            // channels and 4 frames, but accepted when either extent is 1.
            if (d < previous)
                return false;
            previous = d;
        }
    }
    int inverse[3] = {0, 1, 2};
    for (int k = 0; k < spatial; ++k)
        inverse[stored[k]] = k;
    // The copy is needed because shape is overwritten in place. Stored {2, 0, 1} turns (10, 20,
    // 30) into (30, 10, 20), and the inverse {1, 2, 0} leads back. Neither shape nor order is
    // touched before this point, so a refused order leaves both as they were.
    const int old[3] = {shape.x, shape.y, shape.z};
    shape.x = old[stored[0]];
    shape.y = old[stored[1]];
    shape.z = old[stored[2]];
    order = glm::ivec3(inverse[0], inverse[1], inverse[2]);
    return true;
}

bool TransposeCodec::Apply(Raster& raster) const
{
    if (order == glm::ivec3(0, 1, 2))
        return raster.Valid();
    raster = raster.Transpose(order);
    return raster.Valid();
}
} // namespace Zarr
