// Replaced by the BMP reader's own opening function when that reader is built.
#include "foundation/voxels/readers/openreaders.h"
#include "foundation/voxels/readers/unavailable/unavailablereader.h"

DataProvider OpenBMPs(std::vector<std::string> files)
{
    return UnavailableReader("BMP", files);
}
