// The block file opener and GetBlockSynchronous: the input as a project's
// ".orv" file, opened as a project is; when it opens, the first, last and a
// spread of other blocks of every frame are read at once. Self-signed files
// open with the maker key of the configuration defaults, files scrambled
// with a custom key with the key below (also in makecorpus.py).
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "fuzzsupport.h"
#include "projectfileio/project/index.h"
#include "projectfileio/project/projectimplstandard.h"

namespace
{
const char* const k_customKey = "fuzz-blockfile-custom-key-32byte";
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    OrvFuzz::UseOwnSettings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = OrvFuzz::FreshFolder("project");
    OrvFuzz::WriteFile("project/fuzz.orv", data, size);
    auto impl = std::make_shared<ProjectIO::ProjectImplStandard>();
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    if (!impl->SetPaths(folder, "fuzz") || !impl->OpenBlockFile(QX::IFile::FILE_READ_UPDATE))
        std::abort();
    // The key counts only for a file scrambled with a custom key.
    impl->Open(k_customKey);
    if (impl->GetStatus() != ProjectIO::PS_VALID)
        return 0;
    const glm::ivec3 block = impl->GetBlockSize();
    const Raster::DataType type =
        ProjectIO::DataTypeAndChannelToRasterType(impl->GetDataType(), impl->GetChannelCount());
    const uint64_t bytes = Raster::GetBytesPerVoxel(type) * static_cast<uint64_t>(std::max(0, block.x)) *
                           static_cast<uint64_t>(std::max(0, block.y)) * static_cast<uint64_t>(std::max(0, block.z));
    if (bytes == 0 || bytes > (64ull << 20))
        return 0;
    const int64_t perFrame = ProjectIO::BlocksPerFrame(impl->GetTreeK(), impl->GetPyramidHeight());
    const int frames = impl->GetFrameCount();
    for (int t = 0; t < std::min(frames, 4); ++t)
        for (int64_t i = 0; i < std::min<int64_t>(perFrame, 24); ++i)
        {
            // The first blocks, then a spread up to the last one.
            const int64_t path = i < 12 ? i : perFrame - 1 - (i - 12) * (perFrame / 12);
            if (path < 0 || path >= perFrame)
                continue;
            Raster r = impl->GetBlockSynchronous(t, static_cast<int>(path), MemoryReservation(), false);
            if (r.Valid() && (r.GetSize() != block || r.GetDataType() != type))
                std::abort();
        }
    return 0;
}
