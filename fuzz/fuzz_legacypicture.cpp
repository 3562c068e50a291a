// The legacy import's pictures: the input decoded as a PNG or JPEG picture
// and made into a quarter-size PNG thumbnail, which must be a PNG file.
#include <string>

#include "datalibraries/legacyimport/legacydatabaseimporter.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string png;
    if (LegacyImport::MakeThumbnail(std::string(reinterpret_cast<const char*>(data), size), png))
        OrvFuzz::Require(png.size() > 8 && png.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0);
    else
        OrvFuzz::Require(png.empty());
    return 0;
}
