// NIfTI-1, NIfTI-2 and ANALYZE: the input as a ".nii" file, and cut at an
// ORVFUZZ-FILE line into a ".hdr" and ".img" pair.
#include "foundation/voxels/readers/openreaders.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> pieces = OrvFuzz::SplitFiles(data, size);
    if (pieces.size() == 1)
    {
        DataProvider reader = OpenNIFTI(OrvFuzz::WriteFile("input.nii", data, size));
        OrvFuzz::Exercise(reader);
    }
    else
    {
        const std::string header = OrvFuzz::WriteFile("pair.hdr", pieces[0]);
        OrvFuzz::WriteFile("pair.img", pieces[1]);
        DataProvider reader = OpenNIFTI(header);
        OrvFuzz::Exercise(reader);
    }
    return 0;
}
