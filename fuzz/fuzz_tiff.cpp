// TIFF: one file opened as a stack and its planes read; the same file also
// as both frames of a two-file series.
#include "foundation/voxels/readers/openreaders.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = OrvFuzz::WriteFile("input.tif", data, size);
    DataProvider stack = OpenTIFF(path);
    OrvFuzz::Exercise(stack);
    DataProvider frames = OpenTIFFs({path, path}, true);
    OrvFuzz::Exercise(frames);
    return 0;
}
