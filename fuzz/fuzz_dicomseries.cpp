// The DICOM series reader: one file, or (cut at ORVFUZZ-FILE lines) up to
// four files of one series, opened and read through the pixel decoders.
#include <algorithm>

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
    std::vector<std::string> files;
    for (size_t i = 0; i < std::min<size_t>(pieces.size(), 4); ++i)
        files.push_back(OrvFuzz::WriteFile("slice" + std::to_string(i) + ".dcm", pieces[i]));
    DataProvider reader;
    {
        OrvFuzz::RefusalWatch watch;
        reader = OpenDICOMs(files);
        OrvFuzz::RequireRefusalSaid(reader, watch);
    }
    OrvFuzz::Exercise(reader);
    return 0;
}
