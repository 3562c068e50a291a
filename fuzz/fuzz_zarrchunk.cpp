// A Zarr version 3 codec list and a chunk: the first piece is a JSON object
// {"dataType": "uint16", "chunk": [x, y, z, c, t], "axes": "tczyx",
// "codecs": [...], "fill": 0}, the second the chunk's bytes, decoded whole
// and in a box through the chain it builds, and through every version 2
// compressor.
#include <json/json.h>

#include <algorithm>
#include <memory>
#include <string>

#include "foundation/voxels/zarr/zarrcodec.h"
#include "fuzzsupport.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace
{
QX::FileHandle Memory(const std::string& bytes)
{
    auto* file = new QX::MemoryFileAppenable(bytes.size());
    if (!bytes.empty())
        std::copy(bytes.begin(), bytes.end(), file->GetPointer());
    return QX::FileHandle(file, boost::filesystem::path());
}

ProjectIO::DataType TypeOf(const std::string& name)
{
    if (name == "uint8")
        return ProjectIO::UINT8;
    if (name == "uint32")
        return ProjectIO::UINT32;
    if (name == "float32")
        return ProjectIO::FLOAT;
    return ProjectIO::UINT16;
}

void Check(const Raster& raster, const glm::ivec3& size)
{
    if (raster.Valid())
        OrvFuzz::Require(raster.GetSize() == size);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> pieces = OrvFuzz::SplitFiles(data, size);
    if (pieces.size() < 2)
        return 0;
    Json::Value header;
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 64;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try
    {
        // jsoncpp throws on nesting deeper than its limit.
        if (!reader->parse(pieces[0].data(), pieces[0].data() + pieces[0].size(), &header, &errors) ||
            !header.isObject())
            return 0;
    }
    catch (const Json::Exception&)
    {
        return 0;
    }
    // Small chunks only: a large one is a large allocation, not a finding.
    const Json::Value& extents = header["chunk"];
    int shape[5] = {1, 1, 1, 1, 1};
    for (int i = 0; i < 5 && extents.isArray() && i < static_cast<int>(extents.size()); ++i)
        shape[i] = extents[i].isInt() ? std::clamp(extents[i].asInt(), 1, 64) : 1;
    if (shape[0] * shape[1] * shape[2] > 4096)
        return 0;
    const std::string axes = header["axes"].isString() ? header["axes"].asString() : "zyx";
    Zarr::AxisLayout layout;
    layout.axisCount = static_cast<int>(axes.size());
    layout.explicitAxes = true;
    for (int i = 0; i < layout.axisCount; ++i)
        switch (axes[i])
        {
            case 'x': layout.xAxis = i; break;
            case 'y': layout.yAxis = i; break;
            case 'z': layout.zPresent = true, layout.zAxis = i; break;
            case 'c': layout.channelPresent = true, layout.channelAxis = i; break;
            case 't': layout.timePresent = true, layout.timeAxis = i; break;
            default: break;
        }
    const ProjectIO::DataType type = TypeOf(header["dataType"].isString() ? header["dataType"].asString() : "");
    Zarr::ChunkShape chunk{shape[0], shape[1], shape[2], shape[3], shape[4]};
    const std::string& bytes = pieces[1];

    Zarr::CodecChain chain;
    Zarr::ChunkShape stored = chunk;
    if (Zarr::BuildCodecChain(header["codecs"], chain, type, stored, header["fill"].isUInt64() ? header["fill"].asUInt64() : 0,
                              layout))
    {
        const int channel = static_cast<int>(bytes.size() % chunk.c);
        const int frame = static_cast<int>(bytes.size() % chunk.t);
        Check(Zarr::CodecChain::DecodeChunk(chain, Memory(bytes), channel, frame),
              glm::ivec3(chunk.x, chunk.y, chunk.z));
        const glm::ivec3 start(chunk.x / 2, chunk.y / 3, chunk.z / 2);
        const glm::ivec3 box(chunk.x - start.x, std::max(1, chunk.y / 2), chunk.z - start.z);
        if (start.y + box.y <= chunk.y)
            Check(Zarr::CodecChain::DecodeRegion(chain, Memory(bytes), start, box, channel, frame), box);
    }

    const uint64_t limit = Zarr::ChunkBytes(chunk, type);
    for (const char* id : {"blosc", "gzip", "zstd", "zlib"})
    {
        Json::Value compressor;
        compressor["id"] = id;
        Zarr::BytesCodecPtr codec;
        OrvFuzz::Require(Zarr::MakeCompressor(compressor, codec, limit) && codec);
        QX::FileHandle handle = Memory(bytes);
        if (codec->Decode(handle))
            OrvFuzz::Require(handle.GetSize() <= limit);
    }
    return 0;
}
