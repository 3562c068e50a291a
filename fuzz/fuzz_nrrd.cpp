// NRRD: the header and attached data; cut at an ORVFUZZ-FILE line, a
// detached header ("input.nhdr") and its data file "data.raw". Opened with
// and without a time axis; nothing escapes the opening, and a refusal says
// why.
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
    std::string path;
    if (pieces.size() == 1)
        path = OrvFuzz::WriteFile("input.nrrd", data, size);
    else
    {
        path = OrvFuzz::WriteFile("input.nhdr", pieces[0]);
        OrvFuzz::WriteFile("data.raw", pieces[1]);
    }
    for (bool time : {false, true})
    {
        DataProvider reader;
        {
            OrvFuzz::RefusalWatch watch;
            reader = OpenNRRD(path, time);
            OrvFuzz::RequireRefusalSaid(reader, watch);
        }
        OrvFuzz::Exercise(reader);
    }
    return 0;
}
