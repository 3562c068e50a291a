// NRRD: the header and attached data; cut at an ORVFUZZ-FILE line, a
// detached header ("input.nhdr") and its data file "data.raw". Opened with
// and without a time axis. A malformed number throws out of the opening, as
// the reader is made to.
#include <stdexcept>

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
        try
        {
            DataProvider reader = OpenNRRD(path, time);
            OrvFuzz::Exercise(reader);
        }
        catch (const std::invalid_argument&)
        {
        }
        catch (const std::out_of_range&)
        {
        }
    }
    return 0;
}
