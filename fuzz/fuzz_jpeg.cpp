// JPEG: a stack of two pictures (the input cut at an ORVFUZZ-FILE line, or
// the same picture twice) opened and its planes read.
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
    const std::string first = OrvFuzz::WriteFile("input0.jpg", pieces[0]);
    const std::string second = OrvFuzz::WriteFile("input1.jpg", pieces.size() > 1 ? pieces[1] : pieces[0]);
    DataProvider reader;
    {
        OrvFuzz::RefusalWatch watch;
        reader = OpenJPEGs({first, second});
        OrvFuzz::RequireRefusalSaid(reader, watch);
    }
    OrvFuzz::Exercise(reader);
    return 0;
}
