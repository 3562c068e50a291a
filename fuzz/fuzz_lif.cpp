// Leica LIF files: opened through OpenFile, then every plane of every time
// point read (up to a bound on the reads of one input).
#include <memory>

#include "foundation/voxels/readers/lif/lifreader.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto reader = std::make_shared<LIFReader>();
    reader->OpenFile(OrvFuzz::WriteFile("input.lif", data, size));
    if (reader->IsOpen())
        OrvFuzz::Require(glm::all(glm::greaterThan(reader->GetSize(), glm::ivec3(0))));
    else
        OrvFuzz::Require(!reader->GetOpenError().empty());
    DataProvider provider(reader);
    OrvFuzz::Exercise(provider);
    OrvFuzz::ReadEveryPlane(provider);
    return 0;
}
