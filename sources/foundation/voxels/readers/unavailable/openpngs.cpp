// Replaced by the PNG reader's own opening function when that reader is built.
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/unavailable/unavailablereader.h"

DataProvider OpenPNGs(std::vector<std::string> files)
{
    return UnavailableReader("PNG", files);
}
