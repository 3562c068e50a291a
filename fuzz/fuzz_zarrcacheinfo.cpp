// The Zarr cache's info file: the input is ".Orvane/cacheInfo.json" of a
// fresh cache folder that also holds a few chunk files. Opening must neither
// throw nor track a key twice or one without its file; closing saves an info
// file that opens again to the same times.
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "foundation/voxels/zarr/localcache.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = OrvFuzz::FreshFolder("zarrcache");
    std::filesystem::create_directories(folder + "/.Orvane");
    std::filesystem::create_directories(folder + "/0/0");
    OrvFuzz::WriteFile("zarrcache/0/0/0", "chunk");
    OrvFuzz::WriteFile("zarrcache/0/0/1", "other chunk");
    OrvFuzz::WriteFile("zarrcache/.zattrs", "{}");
    OrvFuzz::WriteFile("zarrcache/.Orvane/cacheInfo.json", data, size);
    std::map<std::string, uint64_t> saved;
    {
        Zarr::LocalCache cache;
        cache.Open("/fuzz/image.zarr", folder);
        const std::map<std::string, uint64_t> times = cache.GetTimestamps();
        std::set<uint64_t> distinct;
        for (const auto& entry : times)
        {
            OrvFuzz::Require(distinct.insert(entry.second).second);
            OrvFuzz::Require(std::filesystem::is_regular_file(folder + "/" + entry.first));
        }
        OrvFuzz::Require(cache.GetLocalCacheSize() <= 16);
        cache.SetLocalCacheLimit(UINT64_MAX);
        saved = times;
    }
    Zarr::LocalCache again;
    again.Open("/fuzz/image.zarr", folder);
    OrvFuzz::Require(again.GetTimestamps() == saved);
    return 0;
}
