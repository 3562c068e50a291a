// MRC2014 maps, tomograms and stacks: opened and read.
#include "foundation/voxels/readers/openreaders.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DataProvider reader;
    {
        OrvFuzz::RefusalWatch watch;
        reader = OpenMRC(OrvFuzz::WriteFile("input.mrc", data, size));
        OrvFuzz::RequireRefusalSaid(reader, watch);
    }
    OrvFuzz::Exercise(reader);
    return 0;
}
