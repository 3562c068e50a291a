// Replaced by the JPEG reader's own opening function when that reader is built.
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/unavailable/unavailablereader.h"

DataProvider OpenJPEGs(std::vector<std::string> files)
{
    return UnavailableReader("JPEG", files);
}
