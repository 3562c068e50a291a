// OME-Zarr metadata: the first byte chooses which metadata file of a small
// store the rest of the input replaces (".zattrs", "0/.zarray" of a version
// 2 store; "zarr.json" of the group or of the array "0" of a version 3
// store); the reader opens the store and reads one block.
#include <memory>
#include <string>

#include "foundation/voxels/readers/zarr/zarrreader.h"
#include "fuzzsupport.h"

namespace
{
const char* const kAttrs =
    R"({"multiscales": [{"version": "0.4", "axes": [{"name": "c", "type": "channel"}, {"name": "z", "type": "space"},)"
    R"( {"name": "y", "type": "space"}, {"name": "x", "type": "space"}], "datasets": [{"path": "0"}]}]})";
const char* const kArray =
    R"({"zarr_format": 2, "shape": [2, 5, 6, 7], "chunks": [1, 4, 4, 4], "dtype": "<u2", "compressor": null,)"
    R"( "fill_value": 3})";
const char* const kGroup =
    R"({"zarr_format": 3, "node_type": "group", "attributes": {"ome": {"version": "0.5", "multiscales": [{"axes": [)"
    R"({"name": "z", "type": "space"}, {"name": "y", "type": "space"}, {"name": "x", "type": "space"}],)"
    R"( "datasets": [{"path": "0"}]}]}}})";
const char* const kArray3 =
    R"({"zarr_format": 3, "node_type": "array", "shape": [5, 6, 7], "data_type": "uint8", "fill_value": 0,)"
    R"( "chunk_grid": {"name": "regular", "configuration": {"chunk_shape": [4, 4, 4]}},)"
    R"( "chunk_key_encoding": {"name": "default"}, "codecs": [{"name": "bytes"}]})";
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    const int which = data[0] % 4;
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string root = OrvFuzz::FreshFolder("store");
    if (which < 2)
    {
        OrvFuzz::WriteFile("store/.zattrs", which == 0 ? input : std::string(kAttrs));
        OrvFuzz::FreshFolder("store/0");
        OrvFuzz::WriteFile("store/0/.zarray", which == 1 ? input : std::string(kArray));
        OrvFuzz::WriteFile("store/0/1.0.0.0", std::string(2 * 4 * 4 * 4, '\x11'));
    }
    else
    {
        OrvFuzz::WriteFile("store/zarr.json", which == 2 ? input : std::string(kGroup));
        OrvFuzz::FreshFolder("store/0/c/0/0");
        OrvFuzz::WriteFile("store/0/zarr.json", which == 3 ? input : std::string(kArray3));
        OrvFuzz::WriteFile("store/0/c/0/0/0", std::string(4 * 4 * 4, '\x22'));
    }

    auto reader = std::make_shared<ZarrReader>();
    if (!reader->OpenFile(root))
    {
        OrvFuzz::Require(!reader->GetOpenError().empty());
        return 0;
    }
    const glm::ivec3 whole = reader->GetSize();
    OrvFuzz::Require(reader->GetResolutionLayersCount() >= 1 && glm::all(glm::greaterThanEqual(whole, glm::ivec3(0))));
    const glm::ivec3 box = glm::clamp(whole, glm::ivec3(1), glm::ivec3(8));
    const Raster block = reader->ReadBlock(glm::ivec3(0), box, 0, reader->GetResolutionLayersCount() - 1);
    OrvFuzz::Require(!block.Valid() || block.GetSize() == box);
    return 0;
}
