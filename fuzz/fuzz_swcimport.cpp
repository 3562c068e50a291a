// The SWC imports: the input's pieces (see SplitFiles) are SWC files imported
// together, then the first piece alone as a Vaa3D file. An import that fails
// must leave the store's records as they were; one that succeeds must load.
#include <string>
#include <vector>

#include "skeletonfuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return SkeletonFuzz::Initialize();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SkeletonFuzz::Bound& b = SkeletonFuzz::Get();
    std::vector<boost::filesystem::path> paths;
    for (const std::string& piece : OrvFuzz::SplitFiles(data, size))
        paths.push_back(OrvFuzz::WriteFile("in" + std::to_string(paths.size()) + ".swc", piece));
    const std::string before = SkeletonFuzz::Records(b.db);
    if (!b.manager->IngestSWCs(paths, "fuzz", ProjectIO::CoordinateFrame()))
        OrvFuzz::Require(SkeletonFuzz::Records(b.db) == before);
    const std::string middle = SkeletonFuzz::Records(b.db);
    if (!b.manager->IngestSWCFromVaa3D(paths.front(), glm::vec3(10.0f), "fuzz"))
        OrvFuzz::Require(SkeletonFuzz::Records(b.db) == middle);
    b.manager->InjectDB(b.db);
    return 0;
}
