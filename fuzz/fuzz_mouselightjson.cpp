// The MouseLight JSON import: the input is the dropped file. Whatever it
// holds, the skeleton in memory stays whole: it is exported as SWC files and
// as an adjacency list afterwards.
#include <string>

#include "skeletonfuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return SkeletonFuzz::Initialize();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SkeletonFuzz::Bound& b = SkeletonFuzz::Get();
    const std::string path = OrvFuzz::WriteFile("neurons.json", data, size);
    b.manager->ImportDragAndDroppedMouseLightJSON(path);
    const std::string out = OrvFuzz::FreshFolder("out");
    OrvFuzz::Require(b.manager->DumpSWC(out + "/n.swc", ProjectIO::CoordinateFrame(), "fuzz"));
    OrvFuzz::Require(b.manager->DumpAdjListCSV(out + "/a.csv"));
    return 0;
}
