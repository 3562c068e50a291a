// Replaced by the TIFF reader's own opening function when that reader is built.
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/unavailable/unavailablereader.h"

DataProvider OpenTIFFs(std::vector<std::string> files, bool)
{
    return UnavailableReader("TIFF", files);
}
