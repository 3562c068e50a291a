// TIFF: one file opened as a stack and its planes read; the same file also
// as both frames of a two-file series.
#include <tiffio.h>

#include <algorithm>

#include "foundation/voxels/readers/openreaders.h"
#include "fuzzsupport.h"

namespace
{
// The reader decodes whole strips, sized by the page: a file that claims
// strips larger than this (the fuzzer stops at 2 GB allocations) is opened but
// not read, as one that claims huge planes is.
constexpr uint64_t kStripLimit = 1ull << 30;

bool StripsFit(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return true;
    bool fit = true;
    int pages = 0;
    do
    {
        uint32_t rows = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
        const uint64_t strip = std::max<uint64_t>(TIFFStripSize64(tif), TIFFScanlineSize64(tif) * rows);
        fit = fit && TIFFScanlineSize64(tif) <= kStripLimit && strip <= kStripLimit;
    } while (fit && ++pages < 64 && TIFFReadDirectory(tif));
    TIFFClose(tif);
    return fit && pages < 64;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = OrvFuzz::WriteFile("input.tif", data, size);
    const uint64_t planeLimit = StripsFit(path) ? 64ull << 20 : 0;
    DataProvider stack;
    DataProvider frames;
    {
        OrvFuzz::RefusalWatch watch;
        stack = OpenTIFF(path);
        OrvFuzz::RequireRefusalSaid(stack, watch);
    }
    OrvFuzz::Exercise(stack, planeLimit);
    {
        OrvFuzz::RefusalWatch watch;
        frames = OpenTIFFs({path, path}, true);
        OrvFuzz::RequireRefusalSaid(frames, watch);
    }
    OrvFuzz::Exercise(frames, planeLimit);
    return 0;
}
