// Bytes as a Zarr shard. The first byte picks one of the sharding
// configurations of the tests' shard fixtures (index at the start or the
// end, with or without a checksum, big-endian entries; raw, gzip, zstd and
// transposed inner chunks; two channels per inner chunk); the rest is the
// shard, decoded whole and in boxes, each box checked against the whole.
#include <json/json.h>

#include <algorithm>
#include <memory>
#include <string>

#include "foundation/voxels/zarr/zarrcodec.h"
#include "fuzzsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace
{
struct Configuration
{
    const char* codecs;
    ProjectIO::DataType type;
    const char* axes;
    Zarr::ChunkShape shard;
    uint64_t fill;
};

const Configuration k_configurations[] = {
    {R"([{"name": "sharding_indexed", "configuration": {"chunk_shape": [2, 2, 2],
        "codecs": [{"name": "bytes", "configuration": {"endian": "little"}}],
        "index_codecs": [{"name": "bytes", "configuration": {"endian": "little"}}, {"name": "crc32c"}],
        "index_location": "end"}}])",
     ProjectIO::UINT16, "zyx", {4, 4, 4, 1, 1}, 258},
    {R"([{"name": "sharding_indexed", "configuration": {"chunk_shape": [2, 3, 2],
        "codecs": [{"name": "bytes", "configuration": {"endian": "little"}}, {"name": "gzip"}],
        "index_codecs": [{"name": "bytes", "configuration": {"endian": "little"}}, {"name": "crc32c"}],
        "index_location": "start"}}])",
     ProjectIO::UINT16, "zyx", {4, 6, 4, 1, 1}, 7},
    {R"([{"name": "sharding_indexed", "configuration": {"chunk_shape": [2, 1, 2, 2],
        "codecs": [{"name": "bytes", "configuration": {"endian": "little"}}, {"name": "zstd"}],
        "index_codecs": [{"name": "bytes", "configuration": {"endian": "little"}}, {"name": "crc32c"}],
        "index_location": "end"}}])",
     ProjectIO::UINT8, "czyx", {4, 4, 2, 4, 1}, 9},
    {R"([{"name": "sharding_indexed", "configuration": {"chunk_shape": [2, 4, 3],
        "codecs": [{"name": "transpose", "configuration": {"order": [2, 1, 0]}},
                   {"name": "bytes", "configuration": {"endian": "little"}}, {"name": "crc32c"}],
        "index_codecs": [{"name": "bytes", "configuration": {"endian": "little"}}], "index_location": "end"}}])",
     ProjectIO::FLOAT, "zyx", {6, 4, 4, 1, 1}, 0},
    {R"([{"name": "sharding_indexed", "configuration": {"chunk_shape": [2, 2, 2],
        "codecs": [{"name": "bytes", "configuration": {"endian": "big"}}],
        "index_codecs": [{"name": "bytes", "configuration": {"endian": "big"}}, {"name": "crc32c"}],
        "index_location": "start"}}])",
     ProjectIO::UINT16, "zyx", {4, 4, 4, 1, 1}, 1},
};

struct Built
{
    Zarr::CodecChain chain;
    Zarr::ChunkShape shard;
};

std::vector<Built> BuildAll()
{
    std::vector<Built> all;
    for (const Configuration& c : k_configurations)
    {
        Json::Value codecs;
        Json::CharReaderBuilder builder;
        std::string errors;
        const std::string text = c.codecs;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        OrvFuzz::Require(reader->parse(text.data(), text.data() + text.size(), &codecs, &errors));
        const std::string axes = c.axes;
        Zarr::AxisLayout layout;
        layout.axisCount = static_cast<int>(axes.size());
        layout.explicitAxes = true;
        layout.xAxis = layout.axisCount - 1;
        layout.yAxis = layout.axisCount - 2;
        layout.zPresent = true;
        layout.zAxis = layout.axisCount - 3;
        layout.channelPresent = axes[0] == 'c';
        Built built;
        built.shard = c.shard;
        Zarr::ChunkShape shape = c.shard;
        OrvFuzz::Require(Zarr::BuildCodecChain(codecs, built.chain, c.type, shape, c.fill, layout));
        all.push_back(std::move(built));
    }
    return all;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<Built> s_built = BuildAll();
    if (size < 1)
        return 0;
    const Built& built = s_built[data[0] % s_built.size()];
    auto* file = new QX::MemoryFileAppenable(size - 1);
    std::copy(data + 1, data + size, file->GetPointer());
    const QX::FileHandle shard(file, boost::filesystem::path());
    const glm::ivec3 extent(built.shard.x, built.shard.y, built.shard.z);
    for (int channel = 0; channel < built.shard.c; ++channel)
    {
        const Raster whole = Zarr::CodecChain::DecodeChunk(built.chain, shard, channel, 0);
        if (whole.Valid())
            OrvFuzz::Require(whole.GetSize() == extent);
        const glm::ivec3 corner = extent / 2;
        const glm::ivec3 third(extent.x / 3, 0, extent.z / 3);
        const glm::ivec3 half(0, extent.y / 2, 0);
        const glm::ivec3 boxes[][2] = {{corner, glm::ivec3(1)}, {third, extent - third}, {half, extent - half}};
        for (const auto& box : boxes)
        {
            const Raster part = Zarr::CodecChain::DecodeRegion(built.chain, shard, box[0], box[1], channel, 0);
            if (!part.Valid())
                continue;
            OrvFuzz::Require(part.GetSize() == box[1]);
            // A box holds what the whole shard holds there.
            if (whole.Valid())
                for (int z = 0; z < box[1].z; ++z)
                    for (int y = 0; y < box[1].y; ++y)
                        OrvFuzz::Require(std::equal(part.GetScanLinePtr(y, z),
                                                    part.GetScanLinePtr(y, z) + part.GetScanLineSize(),
                                                    whole.GetScanLinePtr(box[0].y + y, box[0].z + z) +
                                                        box[0].x * whole.GetBytesPerVoxel()));
        }
    }
    return 0;
}
